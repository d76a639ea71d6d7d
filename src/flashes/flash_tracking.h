#pragma once
// The pieces of the flash analysis (flash_analysis.h explains the method):
// a palette's colour measures, the per-pixel transitions, the field scan
// and the per-position count of transitions in a window.

#include <cstdint>
#include <deque>
#include <vector>

// A pixel's state on one of the two scales: luminance, or the red value
// with whether it is a saturated red.
struct FlashLevel {
    float value;
    bool saturated;
};

// The colour measures of one palette, a look-up per pixel.
struct ColourTable {
    FlashLevel luminance[256];
    FlashLevel red[256];
    void fill(const uint32_t *palette);
};

// Whether a pair of states, darker and brighter (lower and higher on the
// scale), are far enough apart for a transition.
struct GeneralRule {
    static bool transition(FlashLevel low, FlashLevel high)
    {
        return high.value - low.value >= 0.1f && low.value < 0.8f; // 10% of the maximum; darker below 0.8
    }
};
struct RedRule {
    static bool transition(FlashLevel low, FlashLevel high)
    {
        return high.value - low.value > 20.0f && (low.saturated || high.saturated);
    }
};

enum Direction : uint8_t { kNone = 0, kUp = 1, kDown = 2, kBoth = kUp | kDown };

// One pixel on one scale: the extremes it reached since its last
// transition, and which way that went (kNone before the first).
struct PixelState {
    FlashLevel low, high;
    Direction last;
};

// Every pixel's transitions on one scale, with hysteresis: each pixel keeps
// the extreme it reached since its last transition.
template <class Rule>
class PixelTransitions {
public:
    explicit PixelTransitions(int pixels);
    // How many pixels made a transition each way.
    struct Counts {
        int up = 0, down = 0;
    };
    // The next frame's levels; marks in `up` and `down` (1 or 0 per pixel)
    // the pixels that made a transition at this frame.
    Counts step(const FlashLevel *levels, uint8_t *up, uint8_t *down);

private:
    std::vector<PixelState> pixels;
    bool started = false;
};

// The field at every position on the picture: where more than a quarter
// of it made a transition up, down, or both.
class FieldScan {
public:
    FieldScan(int width, int height, int fieldWidth, int fieldHeight);
    int positions() const { return columns * rows; }
    // One Direction per position, row by row, from the frame's masks and
    // the number of pixels set in each.
    void scan(const uint8_t *up, int upCount, const uint8_t *down, int downCount, uint8_t *out);

private:
    // Fills `sums` with the integral image of `mask`.
    void integrate(const uint8_t *mask, std::vector<int32_t> &sums) const;
    int fieldCount(const std::vector<int32_t> &sums, int x, int y) const;
    bool overQuarter(int count) const { return 4 * int64_t(count) > int64_t(fieldWidth) * fieldHeight; }

    int width, height, fieldWidth, fieldHeight, columns, rows;
    std::vector<int32_t> upSums, downSums;
};

// The transitions at each field position over the frames held: frames come
// in at the back and go out at the front, as the window slides.
class WindowRuns {
public:
    explicit WindowRuns(int positions);
    // The newest frame's Direction at every position.
    void add(const uint8_t *directions);
    // Drops the oldest frame held.
    void dropOldest();
    // The most transitions at any position: runs of events in the same
    // direction count once, a kBoth event always counts.
    int mostTransitions() const;

private:
    struct Event {
        int32_t position;
        Direction direction;
        bool repeatedNext; // the position's next event goes the same way
    };
    struct Last {
        int64_t frame = -1; // the frame of the position's last event
        uint32_t index = 0; // its place in that frame's list
    };

    std::deque<std::vector<Event>> frames; // the frames held, oldest first
    int64_t firstFrame = 0;                // number of the oldest one held
    std::vector<int32_t> events;           // events held, per position
    std::vector<int32_t> repeats;          // of those, continuing the one before
    std::vector<Last> last;
    int64_t held = 0;                      // events held, all positions
};
