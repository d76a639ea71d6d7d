#include "capture/video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "capture/output_file.h"

extern char **environ;

namespace {

// ffmpeg reads "name:" at the start of a path as a protocol and a leading
// '-' as an option; the file protocol named outright takes any path as is.
std::string ffmpegPath(const std::string &path)
{
    return "file:" + path;
}

// Reads ffmpeg's "-progress" report (key=value lines) until it ends,
// passing on each "out_time_us" as seconds of show muxed.
void followProgress(int fd, const std::function<void(double)> &muxed)
{
    std::string line;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                line += buf[i];
                continue;
            }
            constexpr std::string_view key = "out_time_us=";
            if (muxed && line.starts_with(key))
                if (const long long us = std::atoll(line.c_str() + key.size()); us > 0)
                    muxed(double(us) / 1e6);
            line.clear();
        }
    }
}

} // namespace

std::string findOnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st{};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

VideoEncoder::~VideoEncoder()
{
    abandon();
}

// Starts ffmpeg with the given arguments (no shell involved). With
// toChild, returns there the write end of a pipe to its standard input;
// with fromChild, the read end of a pipe from its standard output.
Status VideoEncoder::run(const std::vector<std::string> &args, int *toChild, int *fromChild)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(ffmpeg.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if ((toChild && pipe2(in, O_CLOEXEC) != 0) || (fromChild && pipe2(out, O_CLOEXEC) != 0)) {
        Status failed = std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        for (int fd : {in[0], in[1]})
            if (fd >= 0)
                close(fd);
        return failed;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (toChild)
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (fromChild)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawn(&child, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are its own now; ours are handed out only if it started.
    for (int fd : {in[0], out[1]})
        if (fd >= 0)
            close(fd);
    if (toChild)
        rc == 0 ? void(*toChild = in[1]) : void(close(in[1]));
    if (fromChild)
        rc == 0 ? void(*fromChild = out[0]) : void(close(out[0]));
    if (rc != 0) {
        child = -1;
        return "cannot start " + ffmpeg + ": " + std::strerror(rc);
    }
    return {};
}

Status VideoEncoder::wait(const char *what)
{
    int status = 0;
    pid_t done;
    while ((done = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    child = -1;
    if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string("ffmpeg failed while ") + what;
    return {};
}

Status VideoEncoder::open(const std::string &path, int framesPerSecond, int pixelScale)
{
    ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty())
        return "--video needs the ffmpeg program, which is not on the PATH (on Debian: apt-get install ffmpeg)";
    if (Status refused = outputTarget(path, target); refused.failed())
        return refused;
    silentVideo = target + ".video-part.mp4";
    // Made here, before any frame is rendered, so that an unwritable place
    // is found at once; ffmpeg then writes over it.
    const int probe = ::open(silentVideo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (probe < 0) {
        Status failed = silentVideo + ": " + std::strerror(errno);
        silentVideo.clear();
        return failed;
    }
    ::close(probe);
    fps = framesPerSecond;
    scale = pixelScale;
    width = 320 * scale;
    height = 240 * scale;
    rgb.assign(size_t(320) * 200 * 3, 0);

    signal(SIGPIPE, SIG_IGN); // a dying ffmpeg must give a write error, not kill us
    // ffmpeg gets the show's own 320x200 pictures and enlarges them with
    // nearest neighbour, before turning them to YUV, so that every pixel
    // stays a sharp block. The x264 preset and its thread count were chosen
    // by measuring the whole show (bench/README.md): ultrafast takes a
    // sixth of the processor time of medium; frames that repeat cost almost
    // nothing. The output depends on the thread count, so it is fixed.
    const std::string enlarge = "scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                ":flags=neighbor,format=yuv420p";
    return run({"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "320x200",
                "-r", std::to_string(fps), "-i", "-", "-vf", enlarge, "-c:v", "libx264", "-preset", "ultrafast",
                "-crf", "16", "-threads", "2", "-an", "-f", "mp4", ffmpegPath(silentVideo)},
               &pipeFd, nullptr);
}

Status VideoEncoder::frame(const uint8_t *indices, const uint32_t *colours)
{
    uint8_t *out = rgb.data();
    for (int i = 0; i < 320 * 200; ++i) {
        const uint32_t c = colours[indices[i]];
        *out++ = uint8_t(c >> 16);
        *out++ = uint8_t(c >> 8);
        *out++ = uint8_t(c);
    }
    return repeat();
}

Status VideoEncoder::repeat()
{
    size_t done = 0;
    while (done < rgb.size()) {
        ssize_t n = write(pipeFd, rgb.data() + done, rgb.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::string("ffmpeg stopped taking frames: ") + std::strerror(errno);
        done += size_t(n);
    }
    return {};
}

Status VideoEncoder::finish(const std::string &wavPath, const std::function<void(double)> &muxing)
{
    close(pipeFd);
    pipeFd = -1;
    if (Status encoded = wait("encoding the pictures"); encoded.failed()) {
        abandon();
        return encoded;
    }
    // The pictures are copied as they are; only the sound is encoded here.
    // AAC's fast coder takes half the time of the default one.
    const std::string muxed = target + ".muxed-part.mp4";
    int report = -1;
    if (Status started = run({"-hide_banner", "-loglevel", "error", "-nostats", "-progress", "pipe:1", "-y", "-i",
                              ffmpegPath(silentVideo), "-i", ffmpegPath(wavPath), "-c:v", "copy", "-c:a", "aac",
                              "-aac_coder", "fast", "-b:a", "192k", "-shortest", "-f", "mp4", ffmpegPath(muxed)},
                             nullptr, &report);
        started.failed()) {
        abandon();
        return started;
    }
    followProgress(report, muxing);
    close(report);
    Status muxedIn = wait("adding the sound");
    std::error_code ec;
    std::filesystem::remove(silentVideo, ec);
    if (!muxedIn.failed()) {
        std::filesystem::rename(muxed, target, ec);
        if (ec)
            muxedIn = target + ": " + ec.message();
    }
    if (muxedIn.failed())
        std::filesystem::remove(muxed, ec);
    return muxedIn;
}

void VideoEncoder::abandon()
{
    if (pipeFd >= 0) {
        close(pipeFd);
        pipeFd = -1;
    }
    if (child > 0) {
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
    }
    std::error_code ec;
    if (!silentVideo.empty()) {
        std::filesystem::remove(silentVideo, ec);
        std::filesystem::remove(target + ".muxed-part.mp4", ec);
    }
}
