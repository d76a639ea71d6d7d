#pragma once
// Reduced flashing: before a finished frame is shown, the flash watch
// (flashes/flash_watch.h) checks whether it would take any 10° field past
// three general or three red flashes in a second, on the two screens the
// show is measured for (a 1024x768 screen the picture fills, and a
// 24-inch monitor at 60 cm, as a 1280x960 one). A frame that would is
// changed as little as the watch allows: its palette dimmed (every colour
// scaled down in linear light, which scales every brightness and red step
// with it) to one of eight steps, the least of the few a frame has time to
// try; and where no dimming is enough,
// because the flashing comes from the pixels, the frame shown before is
// shown again. The dimming comes back up by one step a frame at most, so
// that it does not flash itself. Frames that need nothing are shown as
// they are. Everything is made at the start: choosing a frame allocates
// nothing.

#include <cstdint>
#include <memory>

#include "show/console.h"
#include "show/parts.h"

class FlashWatch;

// What the mode did over the show.
struct FlashGuardCounts {
    int framesSeen = 0;
    int framesDimmed[kPartCount]{}; // a part's frames shown in a dimmed palette
    int framesHeld[kPartCount]{};   // a part's frames replaced by the frame before
    double largestDimming = 0; // the largest drop in any colour's relative luminance
    int longestHold = 0;       // the most frames in a row replaced by the frame before
};

class FlashGuard {
public:
    static constexpr int kLevels = 8; // dimming steps: the colours at 8/8, 7/8 .. 1/8

    // Frames of the show's size, their times in ticks, at most
    // framesPerSecond of them in a second.
    FlashGuard(int64_t ticksPerSecond, int framesPerSecond);
    ~FlashGuard();
    FlashGuard(const FlashGuard &) = delete;
    FlashGuard &operator=(const FlashGuard &) = delete;

    // What to show instead of `pixels` in `palette` at `time`, for part
    // `part` (0-based): the pixels are either `pixels` or the frame shown
    // before, the palette either `palette` or a dimmed one.
    struct Shown {
        const uint8_t *pixels;
        const uint32_t *palette;
    };
    Shown choose(const uint8_t *pixels, const uint32_t *palette, int64_t time, int part);

    const FlashGuardCounts &counts() const { return tally; }

private:
    void dim(const uint32_t *palette, int level);
    // Whether the watch allows the frame at dimming level `tried` (kLevels:
    // as drawn); the palette tried is left in `dimmed`.
    bool allowsAt(const uint8_t *pixels, const uint32_t *palette, int64_t time, int tried);
    void remember(const uint8_t *pixels, const uint32_t *palette);

    std::unique_ptr<FlashWatch> watch;
    std::unique_ptr<uint8_t[]> previous; // the frame shown last
    uint32_t previousPalette[kPaletteSize]{};
    uint32_t dimmed[kPaletteSize]{};
    double linearOf[256]{}; // an 8-bit sRGB value in linear light
    int level = kLevels;    // the dimming of the frame shown last
    int holding = 0;        // frames held in a row up to the last one
    FlashGuardCounts tally;
};
