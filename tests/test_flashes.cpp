// The flash analysis on short synthetic sequences with known answers: a
// 320x200 picture filling a 1024x768 screen (a 107x67 field), areas of it
// changing colour over a black background.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "flashes/flash_analysis.h"
#include "flashes/flash_watch.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int64_t kTicks = 840; // a second: whole ticks at 7, 20, 24 and 30 frames a second

constexpr uint32_t kBlack = 0x000000, kWhite = 0xffffff;
constexpr uint32_t kRed = 0xff0000;      // saturated, luminance 0.2126
constexpr uint32_t kRedGrey = 0x7f7f7f;  // luminance 0.2122
constexpr uint32_t kPale = 0xffa0a0;     // reddish, R/(R+G+B) 0.59: no saturated red
constexpr uint32_t kPaleGrey = 0xbababa; // luminance within 0.01 of kPale's

struct Rect {
    int x, y, w, h;
};
constexpr Rect kWholePicture{0, 0, kWidth, kHeight};

using Colour = std::function<uint32_t(int frame)>;

// a and b in turn, each for `frames` frames.
Colour alternate(uint32_t a, uint32_t b, int frames)
{
    return [=](int f) { return (f / frames) % 2 == 0 ? a : b; };
}

// Grey from black up to white over `frames` frames, then back down.
Colour fadeUpAndDown(int frames)
{
    return [=](int f) {
        const int step = f <= frames ? f : std::max(0, 2 * frames - f);
        const uint32_t v = uint32_t(255 * step / frames);
        return v << 16 | v << 8 | v;
    };
}

// Frame f of a sequence: its pixels (all 0, black, on entry) and the
// colours of the indices other than 0.
using Scene = std::function<void(int frame, uint8_t *pixels, uint32_t *palette)>;

void fill(uint8_t *pixels, Rect area, uint8_t index)
{
    for (int y = area.y; y < area.y + area.h; ++y)
        std::fill_n(pixels + y * kWidth + area.x, area.w, index);
}

// `area` in colour(frame), the rest black.
Scene oneArea(Rect area, Colour colour)
{
    return [=](int f, uint8_t *pixels, uint32_t *palette) {
        fill(pixels, area, 1);
        palette[1] = colour(f);
    };
}

// `count` frames, one every `period` ticks.
std::vector<FlashWindow> analyse(int period, int count, const Scene &scene)
{
    FlashAnalysis analysis(kWidth, kHeight, fieldForScreen(kWidth, kHeight, 1024, 768), kTicks);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight);
    for (int f = 0; f < count; ++f) {
        uint32_t palette[256] = {kBlack};
        std::fill(pixels.begin(), pixels.end(), uint8_t(0));
        scene(f, pixels.data(), palette);
        analysis.frame(pixels.data(), palette, int64_t(f) * period);
    }
    analysis.finish();
    return analysis.windows();
}

std::vector<FlashWindow> analyse(int period, int count, Rect area, const Colour &colour)
{
    return analyse(period, count, oneArea(area, colour));
}

// Grey levels 0, 1, 2, 1 in turn, a level a frame: each step is under the
// general threshold, two steps over it.
Colour twoFrameRamp(uint32_t middle, uint32_t top)
{
    return [=](int f) {
        const uint32_t levels[4] = {kBlack, middle, top, middle};
        return levels[f % 4];
    };
}

// White vertical bars 20 pixels wide, 20 apart, over the whole picture,
// moving 8 pixels a frame: at each frame a fifth of the picture goes up
// and a fifth down, and each pixel goes up and down every 2.5 frames.
void scrollingBars(int f, uint8_t *pixels, uint32_t *palette)
{
    palette[1] = kWhite;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[y * kWidth + x] = (x + 8 * f) % 40 < 20;
}

// White wiped over 63 columns of a field-sized area (59% of the field) in
// three frames of 21 columns (20% each), then off again from the left in
// three: every frame changes under a quarter of the field.
void wipe(int f, uint8_t *pixels, uint32_t *palette)
{
    palette[1] = kWhite;
    const int from[6] = {0, 0, 0, 21, 42, 63}, to[6] = {21, 42, 63, 63, 63, 63};
    const int k = f % 6;
    fill(pixels, {100 + from[k], 50, to[k] - from[k], 67}, 1);
}

// Two 40x40 blocks in one field, each under a quarter of it (1600 of
// 7169 pixels), flashing in turn: one goes up as the other goes down.
void blocksInTurn(int f, uint8_t *pixels, uint32_t *palette)
{
    fill(pixels, {100, 50, 40, 40}, 1);
    fill(pixels, {150, 50, 40, 40}, 2);
    palette[1] = f % 2 ? kWhite : kBlack;
    palette[2] = f % 2 ? kBlack : kWhite;
}

// Grey levels of luminance 0, 0.15, 0.30 .. 0.90, a step of 0.15 apart.
constexpr uint32_t kStairs[7] = {0x000000, 0x6c6c6c, 0x959595, 0xb3b3b3, 0xcbcbcb, 0xe1e1e1, 0xf3f3f3};

// Columns two pixels wide in turn, A and B: A climbs the stairs from black
// a step at odd frames, B comes down them from the top a step at even
// ones, five steps each. At every frame half of every field changes, one
// way, then the other: each change over the threshold from the frame
// before, but only the first step of each a pixel's own transition.
void stairsInTurn(int f, uint8_t *pixels, uint32_t *palette)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[y * kWidth + x] = uint8_t(1 + (x / 2) % 2);
    palette[1] = kStairs[std::min(5, (f + 1) / 2)];
    palette[2] = kStairs[6 - std::min(5, f / 2)];
}

struct Sequence {
    const char *name;
    int period, count; // frame period in ticks, frames
    Scene scene;
    FlashCount combined, plain; // the most flashes in any window, by each reading
};

// Sequences with their answers by both readings.
std::vector<Sequence> syntheticSequences()
{
    return {
        {"black/white, whole picture, 10 flashes a second", 42, 40, oneArea(kWholePicture, alternate(kBlack, kWhite, 1)),
         {10, 0}, {10, 0}},
        // A quarter of the 107x67 field is 1792.25 pixels.
        {"black/white over 42x42 pixels, under a quarter field", 42, 40,
         oneArea({100, 50, 42, 42}, alternate(kBlack, kWhite, 1)), {0, 0}, {0, 0}},
        {"black/white over 43x42 pixels, over a quarter field", 42, 40,
         oneArea({100, 50, 43, 42}, alternate(kBlack, kWhite, 1)), {10, 0}, {10, 0}},
        {"43x42 pixels in the bottom-right corner: the last field position", 42, 40,
         oneArea({kWidth - 43, kHeight - 42, 43, 42}, alternate(kBlack, kWhite, 1)), {10, 0}, {10, 0}},
        // The general threshold: a change of 0.1 in luminance, the darker
        // state below 0.8.
        {"black/#595959 (luminance 0.0999): under 0.1", 42, 40, oneArea(kWholePicture, alternate(kBlack, 0x595959, 1)),
         {0, 0}, {0, 0}},
        {"black/#5a5a5a (luminance 0.1022)", 42, 40, oneArea(kWholePicture, alternate(kBlack, 0x5a5a5a, 1)), {10, 0},
         {10, 0}},
        {"#e7e7e7 (0.799)/white: the darker state under 0.8", 42, 40,
         oneArea(kWholePicture, alternate(0xe7e7e7, kWhite, 1)), {10, 0}, {10, 0}},
        {"#e8e8e8 (0.807)/white: the darker state over 0.8", 42, 40,
         oneArea(kWholePicture, alternate(0xe8e8e8, kWhite, 1)), {0, 0}, {0, 0}},
        // The red threshold: (R - G - B) * 320 changes by more than 20.
        {"black/#460000 (red value 19.6)", 42, 40, oneArea(kWholePicture, alternate(kBlack, 0x460000, 1)), {0, 0},
         {0, 0}},
        {"black/#470000 (red value 20.2): red, not general", 42, 40,
         oneArea(kWholePicture, alternate(kBlack, 0x470000, 1)), {0, 10}, {0, 10}},
        {"saturated red against a grey as bright", 42, 40, oneArea(kWholePicture, alternate(kRedGrey, kRed, 1)),
         {0, 10}, {0, 10}},
        {"pale red against a grey as bright: not a saturated red", 42, 40,
         oneArea(kWholePicture, alternate(kPaleGrey, kPale, 1)), {0, 0}, {0, 0}},
        {"slow fade to white and back, two seconds each way", 28, 121, oneArea(kWholePicture, fadeUpAndDown(60)),
         {0, 0}, {0, 0}},
        {"3 flashes a second: six transitions in every window", 28, 90,
         oneArea(kWholePicture, alternate(kBlack, kWhite, 5)), {3, 0}, {3, 0}},
        {"4 flashes a second", 35, 72, oneArea(kWholePicture, alternate(kBlack, kWhite, 3)), {4, 0}, {4, 0}},
        // Transitions at frames 1..8, 1/7 s apart: the eighth falls exactly
        // one second after the first, at the end of that window, outside it.
        {"eight transitions spanning exactly one second", 120, 9, oneArea(kWholePicture, alternate(kBlack, kWhite, 1)),
         {3, 0}, {3, 0}},
        // Where the readings differ. Areas adding up over frames or over
        // both directions: over by the combined reading only.
        {"two blocks under a quarter field each, in turn: together over it", 42, 40, blocksInTurn, {10, 0}, {0, 0}},
        // Luminance 0, 0.0595, 0.1195, 0.0595: one flash in four frames,
        // each frame's own step under the threshold.
        {"a two-frame ramp to 0.12 and back, 5 a second", 42, 40,
         oneArea(kWholePicture, twoFrameRamp(0x454545, 0x616161)), {5, 0}, {0, 0}},
        // 40 frames a second (21 ticks).
        {"bars scrolling 8 pixels a frame", 21, 80, scrollingBars, {8, 0}, {0, 0}},
        {"a wipe on and off over three frames each, 6.7 a second", 21, 80, wipe, {6, 0}, {0, 0}},
        // Half of every field stepping on the other way at every frame, each
        // pixel's transition made at its first step: over by the plain
        // reading only (ten changes in half a second; two transitions).
        {"stairs up and down in turn, half the field each", 42, 40, stairsInTurn, {1, 0}, {5, 0}},
    };
}

// The first frame the watch refuses, kept at one field as the analysis
// measures it, or -1; every frame before it is kept.
int firstRefused(const Sequence &c, FlashField field)
{
    FlashWatch watch(kWidth, kHeight, &field, 1, kTicks, int(kTicks / c.period) + 1);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight);
    for (int f = 0; f < c.count; ++f) {
        uint32_t palette[256] = {kBlack};
        std::fill(pixels.begin(), pixels.end(), uint8_t(0));
        c.scene(f, pixels.data(), palette);
        if (!watch.allows(pixels.data(), palette, int64_t(f) * c.period))
            return f;
        watch.keep();
    }
    return -1;
}

// The first window over in the analysis of the sequence's first `count`
// frames, or null.
std::optional<FlashWindow> firstOver(const Sequence &c, int count)
{
    for (const FlashWindow &w : analyse(c.period, count, c.scene))
        if (overThreshold(w))
            return w;
    return std::nullopt;
}

} // namespace

TEST(FlashField, TenDegreesOfTheScreenInPicturePixels)
{
    struct Case {
        int screenWidth, screenHeight, width, height;
    };
    const Case cases[] = {
        {1024, 768, 107, 67}, // 341x256 screen pixels
        {2048, 1536, 53, 33}, // a picture twice the size: half the field
        {320, 200, 320, 200}, // the field would be larger than the picture
    };
    for (const Case &c : cases) {
        const FlashField f = fieldForScreen(kWidth, kHeight, c.screenWidth, c.screenHeight);
        EXPECT_EQ(f.width, c.width) << c.screenWidth << "x" << c.screenHeight;
        EXPECT_EQ(f.height, c.height) << c.screenWidth << "x" << c.screenHeight;
    }
}

TEST(FlashAnalysis, SyntheticSequences)
{
    for (const Sequence &c : syntheticSequences()) {
        const std::vector<FlashWindow> windows = analyse(c.period, c.count, c.scene);
        ASSERT_EQ(windows.size(), size_t(c.count)) << c.name;
        FlashCount combined, plain;
        for (const FlashWindow &w : windows) {
            combined.general = std::max(combined.general, w.combined.general);
            combined.red = std::max(combined.red, w.combined.red);
            plain.general = std::max(plain.general, w.plain.general);
            plain.red = std::max(plain.red, w.plain.red);
        }
        EXPECT_EQ(combined.general, c.combined.general) << c.name;
        EXPECT_EQ(combined.red, c.combined.red) << c.name;
        EXPECT_EQ(plain.general, c.plain.general) << c.name;
        EXPECT_EQ(plain.red, c.plain.red) << c.name;
        const bool over = std::any_of(windows.begin(), windows.end(), overThreshold);
        EXPECT_EQ(over, c.combined.over() || c.plain.over()) << c.name;
    }
}

// The watch and the analysis are two fronts of one rule: the first frame
// the watch refuses is the frame that first puts a window of the analysis
// over, and the watch's trailing second is that window. The sequences up
// to that frame are within the threshold for both.
TEST(FlashWatch, AgreesWithTheAnalysis)
{
    const FlashField field = fieldForScreen(kWidth, kHeight, 1024, 768);
    for (const Sequence &c : syntheticSequences()) {
        SCOPED_TRACE(c.name);
        const int refused = firstRefused(c, field);
        if (refused < 0) {
            EXPECT_FALSE(firstOver(c, c.count).has_value());
            continue;
        }
        EXPECT_FALSE(firstOver(c, refused).has_value()) << "over before the frame the watch refused, " << refused;
        const std::optional<FlashWindow> over = firstOver(c, refused + 1);
        ASSERT_TRUE(over.has_value()) << "the watch refused frame " << refused;
        // The trailing second of the frame refused: from the first frame
        // less than a second before it.
        int trailingFrom = refused;
        while (trailingFrom > 0 && int64_t(refused - trailingFrom + 1) * c.period < kTicks)
            --trailingFrom;
        EXPECT_EQ(over->first, trailingFrom);
        EXPECT_EQ(over->last, refused);
    }
}

// A field's pixels are counted in 16 bits: a larger field is refused, not
// miscounted.
TEST(FlashField, ALargerFieldThanCountableIsRefused)
{
    EXPECT_NO_THROW(FlashAnalysis(320, 200, {320, 200}, kTicks));
    EXPECT_THROW(FlashAnalysis(400, 200, {400, 200}, kTicks), std::invalid_argument);
}

// A window holds its own second of frames, and the worst windows are the
// strongest bursts, none overlapping another: 10 flashes a second for 20
// frames at 24 a second, a quiet while, then 4 a second for a second.
TEST(FlashAnalysis, WorstWindowsAreTheBurstsWithTheirFrames)
{
    const Colour bursts = [](int f) {
        if (f < 20)
            return f % 2 ? kWhite : kBlack;
        if (f < 40 || f > 63)
            return kBlack;
        return (f / 3) % 2 ? kWhite : kBlack;
    };
    const std::vector<FlashWindow> windows = analyse(35, 90, kWholePicture, bursts);
    ASSERT_EQ(windows.size(), 90u);
    EXPECT_EQ(windows[5].first, 5);
    EXPECT_EQ(windows[5].last, 28); // 24 frames a second
    EXPECT_EQ(windows[5].start, 5 * 35);
    EXPECT_EQ(windows[89].last, 89); // cut short by the end

    const std::vector<FlashWindow> worst = worstWindows(windows, 5);
    ASSERT_EQ(worst.size(), 3u);
    EXPECT_EQ(worst[0].combined.general, 10); // transitions at frames 1..20, the earliest window holding them
    EXPECT_EQ(worst[0].first, 0);
    EXPECT_EQ(worst[1].combined.general, 4); // transitions at 40, 42, ... 60: the earliest window with eight
    EXPECT_EQ(worst[1].first, 37);
    EXPECT_TRUE(overThreshold(worst[1]));
    EXPECT_EQ(worst[2].first, 61); // the first window clear of the other two: transitions at 63 and 64
    EXPECT_EQ(worst[2].combined.general, 1);
    EXPECT_LT(worst[0].last, worst[1].first);
}
