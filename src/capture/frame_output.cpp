#include "frame_output.h"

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

std::string FrameOutput::openVideo(const std::string &path, int framesPerSecond, int scale)
{
    fps = framesPerSecond;
    nextVideoFrame = 0;
    std::string why = video.open(path, fps, scale);
    if (!why.empty()) {
        video.abandon();
        return why;
    }
    videoOn = true;
    return {};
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

// Gives "" unless `dir` is the tune, or holds under a frame's name
// something that is not a regular file or that is the tune.
std::string checkFrameTargets(const std::string &dir, const FileId &tune)
{
    if (std::string why = notTheTune(dir, tune); !why.empty())
        return why;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return {}; // made later, or refused then as no folder
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!isFrameName(it->path().filename().string()))
            continue;
        const std::string path = it->path().string();
        std::string resolved;
        if (std::string why = outputTarget(path, resolved); !why.empty())
            return why;
        if (std::string why = notTheTune(path, tune); !why.empty())
            return why;
    }
    return {};
}

} // namespace

std::string FrameOutput::openFrames(const std::string &dir, const CaptureOptions &filter, const FileId &tune)
{
    if (std::string why = checkFrameTargets(dir, tune); !why.empty())
        return why;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir))
        return dir + ": cannot make the folder" + (ec ? " (" + ec.message() + ")" : std::string());
    framesDir = dir;
    wanted = &filter;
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
std::string FrameOutput::videoUpTo(int64_t at)
{
    for (bool first = true; nextVideoFrame * Tune::kRate < at * fps; first = false) {
        if (std::string why = first ? video.frame(shownPixels, shownColours) : video.repeat(); !why.empty())
            return why;
        ++nextVideoFrame;
    }
    return {};
}

std::string FrameOutput::frame(const uint8_t *pixels, const uint32_t *colours, int part, int number, int64_t at)
{
    if (flashes)
        flashes->frame(pixels, colours, part, number, at);
    if (!framesDir.empty() && wanted->wanted(part, number)) {
        if (std::string why = pngs->put(framesDir + "/" + frameName(part, number), pixels, colours);
            !why.empty())
            return why;
    }
    if (videoOn) {
        if (std::string why = videoUpTo(at); !why.empty())
            return why;
        std::memcpy(shownPixels, pixels, sizeof shownPixels);
        std::memcpy(shownColours, colours, sizeof shownColours);
    }
    return {};
}

std::string FrameOutput::finish(int64_t end, const std::string &wavPath)
{
    if (pngs)
        if (std::string why = pngs->drain(); !why.empty())
            return why;
    if (!videoOn)
        return {};
    videoOn = false;
    if (std::string why = videoUpTo(end); !why.empty()) {
        video.abandon();
        return why;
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
