#pragma once
// The pieces of the flash analysis (flash_analysis.h explains the method):
// a palette's colour measures, the per-pixel transitions, the field scan
// and the per-position count of transitions in a window.

#include <cstddef>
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
// transition, which way that went (kNone before the first) and at which
// frame (counted from the first). Packed in 16 bytes: every frame reads and
// writes one per pixel.
struct PixelState {
    float low, high;
    uint32_t at;
    Direction last;
    bool lowSaturated, highSaturated;
};

// What one frame did on one scale, a byte (1 or 0) per pixel in each mask:
// the pixels that made a transition at this frame, each way, and the
// pixels whose most recent transition, up or down, lies within the recent
// span (this frame's included), with the totals of each.
struct FrameMasks {
    explicit FrameMasks(int pixels);
    std::vector<uint8_t> newUp, newDown, recentUp, recentDown;
    int newUps = 0, newDowns = 0, recentUps = 0, recentDowns = 0;
};

// Every pixel's transitions on one scale, with hysteresis: each pixel keeps
// the extreme it reached since its last transition. A frame is first
// judged, which changes nothing, then kept: so a frame can be tried before
// it is shown.
template <class Rule>
class PixelTransitions {
public:
    // `recent`: the span in ticks within which transitions add up to one
    // area (about 100 ms).
    PixelTransitions(int pixels, int64_t recent);
    // The frame shown at `time` with these levels: its masks, and each
    // pixel's state after it, kept aside until keep().
    void judge(const FlashLevel *levels, int64_t time, FrameMasks &masks);
    // The frame last judged becomes the last frame seen.
    void keep();
    // The last frame seen is seen again at `time`: no pixel moves.
    void repeat(int64_t time);

private:
    // The times of the last kTimes frames, by frame number modulo kTimes:
    // far more than fit in the recent span.
    static constexpr uint32_t kTimes = 256;
    bool isRecent(const PixelState &p, int64_t time) const
    {
        return p.last != kNone && serial - p.at < kTimes && time - times[p.at % kTimes] < recent;
    }

    std::vector<PixelState> pixels, judged;
    int64_t recent;
    int64_t times[kTimes]{};
    uint32_t serial = 0; // the number of the frame judged next
    bool started = false, judgedStarted = false;
};

// The field at every position on the picture: where the pixels that made
// a transition recently (in either direction, flash_analysis.h step 3)
// cover more than a quarter of it, the way this frame's transitions there
// went.
class FieldScan {
public:
    FieldScan(int width, int height, int fieldWidth, int fieldHeight);
    int positions() const { return columns * rows; }
    // One Direction per position, row by row, into `out`; into `strong`,
    // the same where more than a quarter of the field made its transition
    // at this very frame, one way or both (that alone is a transition,
    // whatever its pixels did before). Whether any position has one.
    bool scan(const FrameMasks &masks, uint8_t *out, uint8_t *strong);
    // The most transitions a field makes over some frames: the largest k
    // such that at some position the field made k transitions (`made`, one
    // per position) and more than a quarter of its pixels each made k or
    // more (`pixelCounts`, one per pixel). A field flashes no more often
    // than its pixels do.
    int mostTransitions(const int32_t *made, const uint16_t *pixelCounts);
    // Whether at some position the field made k transitions or more and
    // more than a quarter of its pixels each made k or more, counting
    // `plus` (a frame's masks, or null) in with `pixelCounts`.
    bool anyAtLeast(int k, const int32_t *made, const uint16_t *pixelCounts, const FrameMasks *plus = nullptr);

private:
    // Fills `sums` with the integral image of two masks at once, `low` in
    // the low 32 bits and `high` in the high ones: a field's two counts
    // come out of one set of look-ups.
    void integrate(const uint8_t *low, const uint8_t *high, std::vector<uint64_t> &sums) const;
    uint64_t fieldCount(const std::vector<uint64_t> &sums, int x, int y) const;
    bool overQuarter(int count) const { return 4 * int64_t(count) > int64_t(fieldWidth) * fieldHeight; }

    int width, height, fieldWidth, fieldHeight, columns, rows;
    std::vector<uint64_t> newSums, recentSums, countSums;
    std::vector<uint8_t> atLeast;
};

// How many transitions each pixel made over the frames held: frames come in
// at the back and go out at the front. Room for `frames` frames is made at
// the start and grows only when more are held at once.
class PixelCounts {
public:
    PixelCounts(int pixels, int frames);
    // The newest frame's transitions.
    void add(const FrameMasks &masks);
    // A newest frame with none.
    void addNone();
    void dropOldest();
    int held() const { return count; }
    const uint16_t *counts() const { return perPixel.data(); }

private:
    uint8_t *slotForNewest();

    size_t pixels;
    std::vector<uint8_t> ring; // one mask per frame held, oldest at `head`
    std::vector<uint16_t> perPixel;
    int capacity, head = 0, count = 0;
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
    // Those transitions at every position.
    const int32_t *transitions();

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
    std::vector<int32_t> perPosition;      // what transitions() gives
    int64_t held = 0;                      // events held, all positions
};

// The transitions at each field position over the trailing second, for a
// frame checked before it is shown: the runs of events in one direction
// (flash_analysis.h step 4), at most kKept a position, each with the time
// of its last event. Fixed in size: nothing is allocated after the start.
class TrailingRuns {
public:
    static constexpr int kKept = 8;
    explicit TrailingRuns(int positions);
    // Runs whose last event is at or before `oldest` leave.
    void dropUpTo(int64_t oldest);
    // The transitions at every position into `made` were `directions`
    // added; returns the most at any position.
    int with(const uint8_t *directions, int32_t *made) const;
    void add(const uint8_t *directions, int64_t time);

private:
    struct Run {
        int64_t last;
        Direction direction;
    };
    // A new event continues the position's newest run.
    bool continues(size_t position, Direction d) const;
    Run &newest(size_t position) { return runs[position * kKept + (head[position] + count[position] - 1) % kKept]; }

    std::vector<Run> runs; // kKept a position, a ring from head
    std::vector<uint8_t> head, count;
    int64_t held = 0;      // runs held, all positions
    int64_t earliest = 0;  // no run held ended before this
};
