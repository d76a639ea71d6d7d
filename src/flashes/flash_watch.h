#pragma once
// What has been shown over the trailing second, measured by the same rule
// as the flash analysis measures a whole sequence (flash_analysis.h, both
// readings), at one or more fields at once, and whether a frame about to
// be shown would take any of them past the threshold in either reading:
// more than three general or three red flashes in a second. A frame is
// first judged, which changes nothing that was shown, then kept once it is
// shown; so several versions of one frame can be tried. Frames come at least a frame period apart: there is room for
// `framesPerSecond` of them in a second, made at the start, and nothing is
// allocated after it.
//
// Keeping every frame the watch allows keeps every one-second window of
// the sequence shown within the threshold: the window of a frame's
// trailing second holds every window that ends with that frame.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "flashes/flash_analysis.h"

class FlashWatch {
public:
    FlashWatch(int width, int height, const FlashField *fields, int fieldCount, int64_t ticksPerSecond,
               int framesPerSecond);
    ~FlashWatch();
    FlashWatch(const FlashWatch &) = delete;
    FlashWatch &operator=(const FlashWatch &) = delete;

    // Whether showing these pixels in `palette` (256 entries 0x00RRGGBB)
    // at `time` (never earlier than the frame shown before) keeps every
    // field within the threshold.
    bool allows(const uint8_t *pixels, const uint32_t *palette, int64_t time);
    // The frame allows() judged last, and allowed, is shown. (Showing the
    // frame shown before once more is always allowed.)
    void keep();
    // The frame kept last is shown again at `time`: always allowed, and
    // cheaper than judging it.
    void showAgain(int64_t time);

private:
    void dropFront(size_t frames);
    void dropUpTo(int64_t oldest);
    void addHeld(int64_t time, uint32_t frame);

    struct State;
    std::unique_ptr<State> state;
};
