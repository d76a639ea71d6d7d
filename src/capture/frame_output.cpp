#include "capture/frame_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "sound/tune.h"

std::string FrameOutput::frameName(int part, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "part%d-%05d.png", part, number);
    return name;
}

Status FrameOutput::openVideo(const std::string &path, int framesPerSecond, int scale)
{
    fps = framesPerSecond;
    nextVideoFrame = 0;
    Status opened = video.open(path, fps, scale);
    if (opened.failed())
        video.abandon();
    else
        videoOn = true;
    return opened;
}

namespace {

// "partN-FFFFF.png", as frameName() makes them (more digits past 99999).
bool isFrameName(const std::string &name)
{
    static constexpr char kPrefix[] = "part";
    static constexpr char kSuffix[] = ".png";
    const size_t prefix = sizeof kPrefix - 1, suffix = sizeof kSuffix - 1;
    if (name.size() < prefix + 2 + 5 + suffix || name.compare(0, prefix, kPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kSuffix) != 0)
        return false;
    if (name[prefix] < '1' || name[prefix] > '4' || name[prefix + 1] != '-')
        return false;
    const std::string digits = name.substr(prefix + 2, name.size() - suffix - prefix - 2);
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

// A file of the folder under a frame's name that is not a regular file, or
// that is the tune.
Status checkFrameFile(const std::string &path, const FileId &tune)
{
    std::string resolved;
    return outputTarget(path, resolved).then([&] { return notTheTune(path, tune); });
}

// Refuses `dir` when it is the tune, or holds under a frame's name something
// that is not a regular file or that is the tune.
Status checkFrameTargets(const std::string &dir, const FileId &tune)
{
    if (Status refused = notTheTune(dir, tune); refused.failed())
        return refused;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return {}; // made later, or refused then as no folder
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (isFrameName(it->path().filename().string()))
            if (Status refused = checkFrameFile(it->path().string(), tune); refused.failed())
                return refused;
    return {};
}

} // namespace

Status FrameOutput::openFrames(const std::string &dir, const FrameFilter &filter, const FileId &tune)
{
    if (Status refused = checkFrameTargets(dir, tune); refused.failed())
        return refused;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir))
        return dir + ": cannot make the folder" + (ec ? " (" + ec.message() + ")" : std::string());
    framesDir = dir;
    wanted = filter;
    pngs = std::make_unique<PngQueue>(kScreenWidth, kScreenHeight);
    return {};
}

// Muxing the sound in runs at about this many times real time here
// (bench/README.md); the time left counts it before it starts.
constexpr double kMuxSpeed = 50.0;

void FrameOutput::reportTo(Progress *bar)
{
    progress = bar;
    if (progress) {
        if (videoOn)
            progress->stage("encoding", kMuxSpeed);
        else
            progress->stage("drawing");
    }
}

// Video frame j stands at j/fps seconds and shows the frame presented last
// at or before then: every video frame before `at` still shows `shown`.
Status FrameOutput::videoUpTo(int64_t at)
{
    for (bool first = true; nextVideoFrame * Tune::kRate < at * fps; first = false) {
        if (Status shown = first ? video.frame(shownPixels, shownColours) : video.repeat(); shown.failed())
            return shown;
        ++nextVideoFrame;
    }
    return {};
}

Status FrameOutput::frame(const uint8_t *pixels, const uint32_t *colours, int part, int number, int64_t at)
{
    if (flashes)
        flashes->frame(pixels, colours, part, number, at);
    if (!framesDir.empty() && wanted.wanted(part, number))
        if (Status queued = pngs->put(framesDir + "/" + frameName(part, number), pixels, colours); queued.failed())
            return queued;
    if (videoOn) {
        if (Status filled = videoUpTo(at); filled.failed())
            return filled;
        std::memcpy(shownPixels, pixels, sizeof shownPixels);
        std::memcpy(shownColours, colours, sizeof shownColours);
    }
    return {};
}

Status FrameOutput::finish(int64_t end, const std::string &wavPath)
{
    if (pngs)
        if (Status written = pngs->drain(); written.failed())
            return written;
    if (!videoOn)
        return {};
    videoOn = false;
    if (Status filled = videoUpTo(end); filled.failed()) {
        video.abandon();
        return filled;
    }
    if (progress) {
        progress->expect(double(end) / Tune::kRate);
        progress->stage("muxing");
    }
    return video.finish(wavPath, [this](double seconds) {
        if (progress)
            progress->update(seconds);
    });
}
