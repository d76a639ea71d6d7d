#pragma once
// Where the captured frames go: one PNG per frame, and the video, which
// shows at each of its own frame times the show's frame presented last.

#include <cstdint>
#include <memory>
#include <string>

#include "show/screen.h"
#include "flash_report.h"
#include "options.h"
#include "output_file.h"
#include "png_queue.h"
#include "progress.h"
#include "video.h"

class FrameOutput {
public:
    // Each of these prepares one destination before anything is rendered,
    // so that a missing program or an unwritable place is found at once.
    std::string openVideo(const std::string &path, int fps, int scale);
    // Creates the folder if missing. Only frames `filter` wants are written.
    // Refuses a folder already holding, under a frame's name, something
    // other than a regular file or the tune (see checkFrameTargets).
    std::string openFrames(const std::string &dir, const CaptureOptions &filter, const FileId &tune = {});

    // The progress bar to tell which stage the time goes to (may be null):
    // "encoding" while the video is on, then "muxing"; else "drawing".
    void reportTo(Progress *bar);
    // Every frame also goes to `report` for its flashes (may be null).
    void measureFlashes(FlashReport *report) { flashes = report; }

    // Frame `number` of part `part` (1..4), presented at instant `at`
    // (48 kHz samples from the start; never earlier than the last one).
    // pixels: 320x200 palette indices; colours: the 256 colours they are
    // shown in, 0x00RRGGBB.
    std::string frame(const uint8_t *pixels, const uint32_t *colours, int part, int number, int64_t at);
    // The show ends at `end`: the frames queued are written, and the video
    // runs up to there, with the sound muxed in from `wavPath`.
    std::string finish(int64_t end, const std::string &wavPath);

    // The name of a frame's file, without the folder: "partN-FFFFF.png".
    static std::string frameName(int part, int number);

private:
    std::string videoUpTo(int64_t at);

    Progress *progress = nullptr;
    FlashReport *flashes = nullptr;
    std::string framesDir;
    std::unique_ptr<PngQueue> pngs;
    const CaptureOptions *wanted = nullptr;
    bool videoOn = false;
    VideoEncoder video;
    int fps = 60;
    int64_t nextVideoFrame = 0;
    // The frame the video shows until the next one.
    uint8_t shownPixels[kScreenBytes]{};
    uint32_t shownColours[kPaletteSize]{};
};
