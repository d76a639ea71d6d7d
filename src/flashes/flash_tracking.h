#pragma once
// The flash rule, written once (flash_analysis.h explains the method):
// a palette's colour measures, every pixel's transitions, the field scan,
// the runs of transitions at each field position, and how those make a
// count under each reading. FlashScale puts them together for one scale.
// The analysis (a whole sequence, window by window) and the watch (the
// trailing second, before a frame is shown) both go through it: they
// differ only in which frames they hold and when they ask.

#include <cstddef>
#include <cstdint>
#include <vector>

struct FlashField;

// An 8-bit sRGB channel as linear light, 0..1.
double linearLight(uint32_t channel);
// The relative luminance of a colour from its linear channels.
double relativeLuminance(double r, double g, double b);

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

// The levels of a frame's palette on both scales, a look-up per pixel (made
// again only when the palette changes).
class PaletteLevels {
public:
    void use(const uint32_t *palette);
    const FlashLevel *general() const { return colours.luminance; }
    const FlashLevel *red() const { return colours.red; }

private:
    ColourTable colours;
    uint32_t lastPalette[256]{};
    bool havePalette = false;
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

// What one frame did to a pixel on one scale, bits of one byte: its
// transition at this frame, each way; whether its most recent transition,
// up or down, lies within the recent span (this frame's included); and its
// change from the frame before alone (the plain reading).
enum PixelBit : uint8_t {
    kNewUp = 1,
    kNewDown = 2,
    kRecentUp = 4,
    kRecentDown = 8,
    kPlainUp = 16,
    kPlainDown = 32,
};

// One pixel on one scale: the extremes it reached since its last
// transition, which way that went (kNone before the first) and at which
// frame (counted from the first), and its level in the last frame seen.
// Every frame reads and writes one per pixel.
struct PixelState {
    float low, high, level;
    uint32_t at;
    Direction last;
    bool lowSaturated, highSaturated, levelSaturated;
};

// What one frame did on one scale: a byte of PixelBits per pixel, with the
// totals of each bit.
struct FrameMasks {
    explicit FrameMasks(int pixels) : bits(size_t(pixels)) {}
    std::vector<uint8_t> bits;
    int newUps = 0, newDowns = 0, recentUps = 0, recentDowns = 0, plainUps = 0, plainDowns = 0;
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
    // The frame shown at `time`, its pixels' levels looked up in `levels`:
    // its masks, and the state after it of each pixel it moves, kept aside
    // until keep().
    void judge(const uint8_t *pixels, const FlashLevel *levels, int64_t time, FrameMasks &masks);
    // The frame last judged becomes the last frame seen.
    void keep();
    // The last frame seen is seen again at `time`: no pixel moves.
    void repeat(int64_t time);
    // The number of the frame judged next, frames seen counting from 0.
    uint32_t serial() const { return next; }

private:
    // The times of the last kTimes frames, by frame number modulo kTimes:
    // far more than fit in the recent span.
    static constexpr uint32_t kTimes = 256;
    // The first frame whose transitions are recent at `time`.
    uint32_t recentFrom(int64_t time) const;

    std::vector<PixelState> states;  // every pixel after the last frame seen
    std::vector<PixelState> judged;  // after the frame judged, for the pixels in `moved`
    std::vector<uint32_t> moved;     // the pixels whose level the frame judged changed
    size_t movedCount = 0;
    int64_t recent;
    int64_t times[kTimes]{};
    uint32_t next = 0;
    bool started = false, judgedStarted = false;
};

// What one frame did at every position of one field, one Direction per
// position, row by row: the combined reading (`all`), the transitions made
// by more than a quarter of the field at this very frame (`strong`), and
// the plain reading (`plain`: the frame's changes from the frame before,
// over more than a quarter of the field).
struct FieldDirections {
    explicit FieldDirections(int positions)
        : all(size_t(positions)), strong(size_t(positions)), plain(size_t(positions))
    {
    }
    std::vector<uint8_t> all, strong, plain;
    bool anyAll = false, anyStrong = false, anyPlain = false; // whether each has any at all
};

// The field at every position on the picture. Its pixel counts are packed
// 16 bits apiece: a field holds fewer than 65536 pixels.
class FieldScan {
public:
    FieldScan(int width, int height, int fieldWidth, int fieldHeight);
    int positions() const { return columns * rows; }
    // The frame's directions at every position: in the combined reading,
    // where the pixels that made a transition recently (in either
    // direction, flash_analysis.h step 3) cover more than a quarter of it,
    // the way this frame's transitions there went.
    void scan(const FrameMasks &masks, FieldDirections &out);
    // Whether at some position the field made k transitions or more
    // (`made`, one per position) and more than a quarter of its pixels each
    // made k or more (`pixelCounts`, one per pixel), counting `plus` (a
    // frame's masks, or null) in with `pixelCounts`. A field flashes no
    // more often than its pixels do.
    bool anyAtLeast(int k, const int32_t *made, const uint16_t *pixelCounts, const FrameMasks *plus = nullptr);

private:
    // Fills `sums` with the integral image of the pixels' bits through
    // `lanes` (a packed value per byte): one set of look-ups gives a
    // field's counts of up to four masks.
    void integrate(const uint8_t *bits, const uint64_t *lanes, std::vector<uint64_t> &sums) const;
    uint64_t fieldCount(const std::vector<uint64_t> &sums, int x, int y) const;
    bool overQuarter(int count) const { return 4 * int64_t(count) > int64_t(fieldWidth) * fieldHeight; }
    void scanCombined(FieldDirections &out);
    void scanPlain(FieldDirections &out);

    int width, height, fieldWidth, fieldHeight, columns, rows;
    std::vector<uint64_t> sums, plainSums, countSums;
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
    // Room for the newest frame's mask; `any`: whether it has a transition
    // (a frame with none has no mask to add or take away).
    uint8_t *slotForNewest(bool any);

    size_t pixels;
    std::vector<uint8_t> ring;    // one mask per frame held, oldest at `head`
    std::vector<uint8_t> anyHeld; // whether each one has a transition
    std::vector<uint16_t> perPixel;
    int capacity, head = 0, count = 0;
};

// The transitions at each field position over the frames held (step 4):
// runs of events in one direction, each with the number of the frame of its
// last event; a run continued by a later event is one transition, a kBoth
// event always a new one. Room for `capacity` runs a position (rounded up
// to a power of two) is made at the start; with `grows` it doubles when a
// position needs more, otherwise the oldest run makes way, so that the
// count saturates at `capacity` (all that a caller asking "capacity or
// more?" needs).
class TransitionRuns {
public:
    TransitionRuns(int positions, int capacity, bool grows);
    // Runs whose last event is at frame `frame` or before leave.
    void dropThrough(uint32_t frame);
    // The transitions at every position into `made`, were `directions`
    // (one per position, or null for none) added; the most at any position.
    int with(const uint8_t *directions, int32_t *made) const;
    // The most transitions at any position.
    int most() const;
    void add(const uint8_t *directions, uint32_t frame);

private:
    // A position's runs: the frames of their last events, a ring from
    // `head`. What every frame reads of a position (its oldest run's end,
    // its newest run's direction, its count) is kept apart, side by side.
    static constexpr uint32_t kNoRun = UINT32_MAX;
    bool continues(size_t p, Direction d) const { return d != kBoth && count[p] > 0 && newest[p] == d; }
    uint32_t &slot(size_t p, int index) { return lasts[p * size_t(capacity) + size_t(index & (capacity - 1))]; }
    void grow();
    void dropOldest(size_t p);

    std::vector<uint32_t> lasts;
    std::vector<uint32_t> oldestLast; // the first run's last event, kNoRun when none
    std::vector<Direction> newest;    // the newest run's direction
    std::vector<uint16_t> head, count;
    int capacity;
    bool grows;
    int64_t held = 0;      // runs held, all positions
    uint32_t earliest = 0; // no run held ended before this frame
};

// One field on one scale: the frame judged last at every position, and the
// runs of the frames held in both readings.
struct FieldReading {
    FieldReading(int width, int height, const FlashField &field, int runCapacity, bool grows);
    FieldScan scan;
    FieldDirections judged;
    int lastCount = 0; // the combined count last asked for
    std::vector<int32_t> made;
    TransitionRuns runs, strongRuns, plainRuns;
};

// One scale, every pixel and one or more fields, over the frames held: the
// whole rule. Frames are judged, then kept or replaced by the frame before
// shown again; they leave from the oldest.
template <class Rule>
class FlashScale {
public:
    // `frames`: room for that many frames held, made at the start; with
    // `grows`, more is made when more are held, otherwise no field counts
    // past `runCapacity` transitions.
    FlashScale(int width, int height, const FlashField *fields, int fieldCount, int64_t recent, int frames,
               int runCapacity, bool grows);
    void judge(const uint8_t *pixels, const FlashLevel *levels, int64_t time);
    // The frame judged last is held.
    void keep();
    // The frame held last is shown again at `time`.
    void repeat(int64_t time);
    // The frames numbered up to `frame` leave.
    void dropThrough(uint32_t frame);
    // The number of the frame judged next (every frame kept or repeated
    // counts).
    uint32_t serial() const { return transitions.serial(); }

    // The combined reading: whether field `f` makes k transitions or more
    // over the frames held, with the frame judged last if `withJudged`: its
    // strong transitions always count, the others no more often than more
    // than a quarter of its pixels each made theirs.
    bool combinedReaches(int f, int k, bool withJudged);
    // The most transitions field `f` makes over the frames held, in the
    // combined reading: the largest k it reaches.
    int combinedTransitions(int f);
    // The plain reading: the most transitions, each a frame's own change
    // from the frame before over more than a quarter of the field.
    int plainTransitions(int f, bool withJudged);

private:
    PixelTransitions<Rule> transitions;
    FrameMasks masks;
    PixelCounts counts;
    uint32_t countsFrom = 0; // the number of the oldest frame in `counts`
    std::vector<FieldReading> fields;
};
