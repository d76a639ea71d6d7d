#pragma once
// Flashes in a sequence of indexed frames, measured against the general
// flash and red flash thresholds of WCAG 2.3.1 ("three flashes or below
// threshold"): no more than three general and no more than three red
// flashes in any one-second period, where a flash counts only when it
// covers more than a quarter of some 10° visual field.
//
// The method, frame by frame:
//
// 1. Colours. Each palette entry 0x00RRGGBB is linearised per sRGB
//    (c/12.92 up to 0.04045, else ((c + 0.055)/1.055)^2.4; the older
//    0.03928 knee gives the same result for every 8-bit value). From the
//    linear R, G, B in 0..1:
//      relative luminance  L = 0.2126 R + 0.7152 G + 0.0722 B;
//      red value           Q = max(0, (R - G - B) * 320);
//      saturated red       R / (R + G + B) >= 0.8.
//    This is the red-flash formulation of WCAG 2.0 and 2.1 (a transition
//    where one state is a saturated red and (R - G - B) * 320 changes by
//    more than 20), not the CIE 1976 UCS distance of WCAG 2.2. One
//    256-entry table per palette, so each pixel costs a look-up.
//
// 2. Transitions, per pixel, with hysteresis. A pixel remembers the
//    extreme it reached since its last transition (its brightest since it
//    last went up, its darkest since it last went down; both before its
//    first). It makes a transition at the frame where it has moved back
//    from that extreme far enough:
//      general: the change in L is 0.1 or more and the darker of the two
//               states is below 0.8;
//      red:     the change in Q is more than 20 and one of the two states
//               is a saturated red.
//    So a slow fade makes one transition, not one per frame, and a pixel's
//    transitions always alternate, up, down, up.
//
// 3. Area. A 10° field is a rectangle of picture pixels (FlashField; by
//    default the picture filling a 1024x768 screen, on which the field is
//    341x256 screen pixels: 107x67 of a 320x200 picture). The area of a
//    flash is that of the pixels flashing together, whichever way each
//    goes and over however many frames it takes to happen: at a frame, a
//    pixel counts when its most recent transition, up or down, lies within
//    the last 100 ms (this frame's included). At every position of the
//    field rectangle on the picture, one pixel step apart, the frame makes
//    a transition where more than a quarter of the field's pixels count
//    and some made their transition at this frame; it goes up when the
//    recent ups are at least as many as the recent downs and some pixel
//    there went up now, and likewise down; both may happen at once (an
//    inverting pattern, the two shares equal). So a white area wiped on
//    over three frames is one transition up, a pattern scrolling over the
//    field, whose pixels go up and down at every frame, makes one at every
//    frame where the larger share changes, and a single frame's change
//    still counts as it always did. Integral images give each position's
//    counts in four look-ups.
//
// 4. Counting. At each field position, the transitions inside a window
//    are its frames' up/down events in time order; a run of events in the
//    same direction is one transition (the same area going on getting
//    brighter), and a frame with both is a change from whatever came
//    before. A transition where more than a quarter of the field made its
//    own at that very frame (a strong one) always counts. The others, from
//    areas adding up over frames and directions, count no more often than
//    the field's pixels flash: the count at a position is the larger of
//    its strong transitions and the smaller of all its transitions and the
//    largest k such that more than a quarter of its pixels each made k
//    transitions or more in the window (so a slowly turning textured
//    picture, whose edges move a little at every frame, is not taken for
//    an area flashing at every frame). A flash is
//    a pair of opposing transitions: flashes = transitions / 2, rounded
//    down. A window's count is the highest over all positions, separately
//    for general and red flashes.
//
// 5. The plain reading. The count of step 4 is one reading of how areas
//    make a flash; a second, plain one is kept beside it, and a sequence
//    is over the threshold when either reading finds it so. In the plain
//    reading a pixel's change is judged against the frame before alone,
//    with the same thresholds (no hysteresis: a slow fade makes none), and
//    a frame makes a transition at a field position only through its own
//    changes: more than a quarter of the field changed up at this frame
//    (or down; both may happen). Runs in one direction count once, and a
//    flash is a pair, as in step 4. Neither reading holds the other: areas
//    adding up over frames count only in the first, and a field whose
//    pixels step on in one direction, each step over the threshold but a
//    pixel's own transition already made, only in the second.
//
// 6. Windows. A transition belongs to the time of the frame that shows
//    the new state. There is one window per frame, starting at that
//    frame's time and one second long, half-open: [t, t + 1 s). Windows
//    starting between frames hold no more than the one starting at the
//    next frame, so these are all that need counting. Exactly three
//    flashes in a second (six transitions, the seventh one second after
//    the first) is not over the threshold; four is.

#include <cstdint>
#include <memory>
#include <vector>

// The 10° visual field in picture pixels: fewer than 65536 of them (the
// analysis counts a field's pixels in 16 bits; it throws
// std::invalid_argument for a larger one).
struct FlashField {
    int width;
    int height;
};

// The field when a pictureWidth x pictureHeight picture fills a
// screenWidth x screenHeight screen, the field being 341x256 screen
// pixels (a 1024x768 screen at its usual distance), rounded to whole
// picture pixels and never more than the picture.
FlashField fieldForScreen(int pictureWidth, int pictureHeight, int screenWidth, int screenHeight);

// The span within which transitions add up to one area (step 3): 100 ms.
int64_t recentSpan(int64_t ticksPerSecond);

// More than this many flashes in a second is over the threshold.
inline constexpr int kFlashesAllowed = 3;

// The flashes of a second in one reading.
struct FlashCount {
    int general = 0; // general flashes, the most at any field position
    int red = 0;     // red flashes, likewise
    int worst() const { return general > red ? general : red; }
    bool over() const { return worst() > kFlashesAllowed; }
};

// One second of the sequence, from the frame `first` on.
struct FlashWindow {
    int first;           // index of its first frame in the sequence
    int last;            // index of its last frame
    int64_t start;       // its start: the first frame's time
    FlashCount combined; // areas adding up over frames (step 4)
    FlashCount plain;    // each frame on its own area (step 5)
    int worst() const { return combined.worst() > plain.worst() ? combined.worst() : plain.worst(); }
};

// Over by either reading: the stricter verdict.
inline bool overThreshold(const FlashWindow &w)
{
    return w.combined.over() || w.plain.over();
}

class FlashAnalysis {
public:
    // Frames of width x height pixels; times in ticks, ticksPerSecond of
    // them a second.
    FlashAnalysis(int width, int height, FlashField field, int64_t ticksPerSecond);
    ~FlashAnalysis();
    FlashAnalysis(const FlashAnalysis &) = delete;
    FlashAnalysis &operator=(const FlashAnalysis &) = delete;

    // The next frame: width x height palette indices, rows `width` apart,
    // shown in `palette` (256 entries 0x00RRGGBB) from `time` on (never
    // earlier than the frame before).
    void frame(const uint8_t *pixels, const uint32_t *palette, int64_t time);
    // The sequence has ended: the windows still open are counted as they
    // stand (they hold less than a second).
    void finish();

    // One window per frame, in order; complete after finish().
    const std::vector<FlashWindow> &windows() const { return counted; }
    FlashField field() const;

private:
    struct State;
    void closeWindow();

    std::unique_ptr<State> state;
    std::vector<FlashWindow> counted;
};

// The worst windows, at most `count`, none overlapping another, worst
// first (most flashes of either kind in either reading, then most of both,
// then earliest).
// Windows with no flash are left out.
std::vector<FlashWindow> worstWindows(const std::vector<FlashWindow> &windows, int count);
