#pragma once
// Encodes the show to an MP4 (H.264 yuv420p, AAC) through the ffmpeg program.
// Pictures go to ffmpeg as raw 320x200 RGB frames, which it scales with
// sharp pixels to 320*scale x 240*scale (the 4:3 shape of the show's
// screens); the sound is muxed in at the end from a WAV file. Until
// finish() succeeds, output goes to temporary files beside the target,
// which are removed on failure; a target that is not a regular file is
// refused (see OutputFile).

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "capture/status.h"

// The full path of `program` found on PATH, or an empty string.
std::string findOnPath(const std::string &program);

class VideoEncoder {
public:
    VideoEncoder() = default;
    VideoEncoder(const VideoEncoder &) = delete;
    VideoEncoder &operator=(const VideoEncoder &) = delete;
    ~VideoEncoder();

    Status open(const std::string &path, int fps, int scale);
    // The next video frame: 320x200 palette indices and their colours.
    Status frame(const uint8_t *indices, const uint32_t *colours);
    // The next video frame shows the same picture as the last one.
    Status repeat();
    // Muxes the sound in from `wavPath`; `muxing`, if given, hears how many
    // seconds of the show are done as it goes.
    Status finish(const std::string &wavPath, const std::function<void(double)> &muxing = {});
    void abandon();

private:
    Status run(const std::vector<std::string> &args, int *toChild, int *fromChild);
    Status wait(const char *what);

    std::string target, silentVideo, ffmpeg;
    int width = 0, height = 0, scale = 1, fps = 60;
    int pipeFd = -1;
    pid_t child = -1;
    std::vector<uint8_t> rgb;
};
