/*
 * Turns palettised frames into an MP4 by running ffmpeg twice as a child process. open() starts
 * the first run, frame() feeds it raw pictures through a pipe, and finish() closes the pipe,
 * waits, then starts a second run that joins the silent video with the sound and renames the
 * result onto the target. The calls must come in that order, as pipeFd and child carry the state
 * from one to the next. abandon() undoes whatever stands at that moment, and the destructor calls
 * it too.
 */
#include "video.h"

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

#include "output_file.h"

extern char **environ;

namespace {

// ffmpeg reads "name:" at the start of a path as a protocol and a leading
// '-' as an option; the file protocol named outright takes any path as is.
std::string ffmpegPath(const std::string &path)
{
    return "file:" + path;
}

} // namespace

std::string findOnPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The comparison includes equality so that an empty entry after a trailing colon is still
    // tried: "/usr/bin:" has size 9, and start reaches 9 once. An empty PATH gets its one pass the
    // same way.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty PATH entry means the current directory, as in the shell.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st{};
        // A directory can carry execute permission too, so the regular file test has to stand
        // beside access().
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

// Starts ffmpeg with the given arguments (no shell involved); with stdinFd,
// returns the write end of a pipe to its standard input there.
std::string VideoEncoder::run(const std::vector<std::string> &args, int *stdinFd)
{
    // The pointers borrow the strings of ffmpeg and args, which outlive the spawn call. The list
    // must end in a null pointer.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(ffmpeg.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (stdinFd) {
        // Close-on-exec keeps the child from inheriting the write end. If ffmpeg held a copy of
        // it, closing ours in finish() would never give it end of file, and wait() would hang. The
        // dup2 onto descriptor 0 leaves that copy open in the child.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return std::string("cannot make a pipe to ffmpeg: ") + std::strerror(errno);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    int rc = posix_spawn(&child, ffmpeg.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (stdinFd) {
        // With our copy of the read end closed, ffmpeg holds the only one, so a write after its
        // death fails instead of blocking on a full pipe.
        close(fds[0]);
        if (rc != 0)
            close(fds[1]);
        else
            *stdinFd = fds[1];
    }
    // posix_spawn returns the error number itself, so rc and not errno is reported. Resetting
    // child keeps abandon() from signalling a process that was not started.
    if (rc != 0) {
        child = -1;
        return "cannot start " + ffmpeg + ": " + std::strerror(rc);
    }
    return {};
}

std::string VideoEncoder::wait(const char *what)
{
    int status = 0;
    pid_t done;
    while ((done = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    // Cleared before the result is judged: the process is reaped by now and its number may be
    // reused, so abandon() must not signal it. Death by a signal counts as failure just like a
    // non-zero exit.
    child = -1;
    if (done < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string("ffmpeg failed while ") + what;
    return {};
}

std::string VideoEncoder::open(const std::string &path, int framesPerSecond, int pixelScale)
{
    ffmpeg = findOnPath("ffmpeg");
    if (ffmpeg.empty())
        return "--video needs the ffmpeg program, which is not on the PATH (on Debian: apt-get install ffmpeg)";
    if (std::string why = outputTarget(path, target); !why.empty())
        return why;
    silentVideo = target + ".video-part.mp4";
    // Made here, before any frame is rendered, so that an unwritable place
    // is found at once; ffmpeg then writes over it.
    const int probe = ::open(silentVideo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (probe < 0) {
        std::string why = silentVideo + ": " + std::strerror(errno);
        // An empty silentVideo tells abandon() that there are no temporary files to remove.
        silentVideo.clear();
        return why;
    }
    ::close(probe);
    fps = framesPerSecond;
    scale = pixelScale;
    width = 320 * scale;
    height = 240 * scale;
    rgb.assign(size_t(width) * height * 3, 0);
    // 200 rows shown as 240*scale rows: nearest source row for every output row.
    sourceRow.resize(height);
    // At scale 3 the height is 720, so each source row covers 3.6 output rows on average: rows 0-3
    // show source row 0, rows 4-7 row 1, rows 8-10 row 2. The values never decrease, which frame()
    // relies on to repeat the row just above.
    for (int y = 0; y < height; ++y)
        sourceRow[y] = y * 200 / height;

    signal(SIGPIPE, SIG_IGN); // a dying ffmpeg must give a write error, not kill us
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Raw video has no header, so the size, rate and pixel layout must be told before the input
    // and must match what frame() writes. The -y is needed because the probe has already created
    // the file.
    return run({"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
                "-s", size, "-r", std::to_string(fps), "-i", "-", "-c:v", "libx264", "-preset", "medium",
                "-crf", "16", "-pix_fmt", "yuv420p", "-threads", "1", "-an", "-f", "mp4", ffmpegPath(silentVideo)},
               &pipeFd);
}

std::string VideoEncoder::frame(const uint8_t *indices, const uint32_t *colours)
{
    // Each source row is converted once; the output rows it covers repeat it.
    const size_t rowBytes = size_t(width) * 3;
    // No source row is -1, so row 0 is always converted and the copy below never reaches before
    // the start of the buffer.
    int converted = -1;
    for (int y = 0; y < height; ++y) {
        uint8_t *out = rgb.data() + size_t(y) * rowBytes;
        if (sourceRow[y] == converted) {
            std::memcpy(out, out - rowBytes, rowBytes);
            continue;
        }
        converted = sourceRow[y];
        const uint8_t *src = indices + converted * 320;
        for (int x = 0; x < 320; ++x) {
            const uint32_t c = colours[src[x]];
            for (int k = 0; k < scale; ++k) {
                *out++ = uint8_t(c >> 16);
                *out++ = uint8_t(c >> 8);
                *out++ = uint8_t(c);
            }
        }
    }
    size_t done = 0;
    // One write may take only part of a picture (2,073,600 bytes at scale 3), so the loop goes on
    // from where the last one stopped. A picture cut short would shift all that follow.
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

std::string VideoEncoder::finish(const std::string &wavPath)
{
    // End of file on its input is what makes ffmpeg complete the silent video, so the pipe must be
    // closed before the wait.
    close(pipeFd);
    pipeFd = -1;
    if (std::string why = wait("encoding the pictures"); !why.empty()) {
        abandon();
        return why;
    }
    // Lies in the target's own folder, so the rename stays within one file system and replaces the
    // target in one step.
    const std::string muxed = target + ".muxed-part.mp4";
    // The pictures are copied as encoded and only the sound is compressed; -shortest ends the file
    // with the shorter of the two.
    if (std::string why = run({"-hide_banner", "-loglevel", "error", "-y", "-i", ffmpegPath(silentVideo), "-i", ffmpegPath(wavPath),
                               "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-shortest", "-f", "mp4", ffmpegPath(muxed)},
                              nullptr);
        !why.empty()) {
        abandon();
        return why;
    }
    std::string why = wait("adding the sound");
    std::error_code ec;
    std::filesystem::remove(silentVideo, ec);
    if (why.empty()) {
        std::filesystem::rename(muxed, target, ec);
        if (ec)
            why = target + ": " + ec.message();
    }
    if (!why.empty())
        std::filesystem::remove(muxed, ec);
    return why;
}

void VideoEncoder::abandon()
{
    if (pipeFd >= 0) {
        close(pipeFd);
        pipeFd = -1;
    }
    // The test matters beyond tidiness: kill() with -1 would signal every process we may signal.
    // Waiting after the signal reaps the child and ensures it no longer writes when its files are
    // removed.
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
