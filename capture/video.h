#pragma once
// Encodes the show to an MP4 (H.264 yuv420p, AAC) through the ffmpeg program.
// Pictures go to ffmpeg as raw RGB frames, 320x200 scaled with sharp pixels
// to 320*scale x 240*scale (the 4:3 shape of the show's screens); the sound
// is muxed in at the end from a WAV file. Until finish() succeeds, output
// goes to temporary files beside the target, which are removed on failure;
// a target that is not a regular file is refused (see OutputFile).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The full path of `program` found on PATH, or an empty string.
std::string findOnPath(const std::string &program);

class VideoEncoder {
public:
    VideoEncoder() = default;
    VideoEncoder(const VideoEncoder &) = delete;
    VideoEncoder &operator=(const VideoEncoder &) = delete;
    ~VideoEncoder();

    // Returns an empty string on success, else what went wrong.
    std::string open(const std::string &path, int fps, int scale);
    std::string frame(const uint8_t *indices, const uint32_t *colours);
    std::string finish(const std::string &wavPath);
    void abandon();

private:
    std::string run(const std::vector<std::string> &args, int *stdinFd);
    std::string wait(const char *what);

    std::string target, silentVideo, ffmpeg;
    int width = 0, height = 0, scale = 1, fps = 60;
    int pipeFd = -1;
    pid_t child = -1;
    std::vector<uint8_t> rgb;
    std::vector<int> sourceRow;
};
