// The reduced-flashing mode on synthetic sequences: what it shows stays
// within three flashes a second at both viewing assumptions, measured by the
// flash analysis itself, and a sequence that needs nothing is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flashes/flash_analysis.h"
#include "show/flash_guard.h"
#include "show/screen.h"

namespace {

constexpr int kW = kScreenWidth, kH = kScreenHeight;
constexpr int64_t kSecond = 48000, kPeriod = 1200; // 40 frames a second

using Scene = std::function<void(int frame, uint8_t *pixels, uint32_t *palette)>;

// Black and white in turn over the whole picture: the palette flashes.
void paletteFlash(int f, uint8_t *pixels, uint32_t *palette)
{
    std::fill_n(pixels, kW * kH, uint8_t(1));
    palette[0] = 0x404040;
    palette[1] = f % 4 < 2 ? 0x101010 : 0xffffff;
}

// Saturated red and black in turn: a red flash.
void redFlash(int f, uint8_t *pixels, uint32_t *palette)
{
    std::fill_n(pixels, kW * kH, uint8_t(1));
    palette[1] = f % 4 < 2 ? 0x000000 : 0xff0000;
}

// Bars moving over a grey picture: the pixels flash, not the colours.
void scrollingBars(int f, uint8_t *pixels, uint32_t *palette)
{
    palette[0] = 0x202020;
    palette[1] = 0xe0e0e0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            pixels[y * kW + x] = (x + 8 * f) % 40 < 20;
}

// A slow fade, two seconds up: nothing to change.
void slowFade(int f, uint8_t *pixels, uint32_t *palette)
{
    std::fill_n(pixels, kW * kH, uint8_t(1));
    const uint32_t v = uint32_t(std::min(255, f * 255 / 80));
    palette[1] = v << 16 | v << 8 | v;
}

struct Outcome {
    int mostGeneral = 0, mostRed = 0; // over both viewing assumptions and both readings
    int changed = 0;                  // frames not shown as drawn
    bool anyBlack = false;            // a frame made all black: neither drawn nor shown before so
};

Outcome guarded(const Scene &scene, int frames)
{
    FlashGuard guard(kSecond, 41);
    FlashAnalysis screens[2] = {{kW, kH, fieldForScreen(kW, kH, 1024, 768), kSecond},
                                {kW, kH, fieldForScreen(kW, kH, 1280, 960), kSecond}};
    std::vector<uint8_t> pixels(size_t(kW) * kH);
    Outcome o;
    bool blackBefore = false;
    for (int f = 0; f < frames; ++f) {
        uint32_t palette[kPaletteSize] = {};
        scene(f, pixels.data(), palette);
        const FlashGuard::Shown shown = guard.choose(pixels.data(), palette, f * kPeriod, 0);
        const bool same = std::memcmp(shown.pixels, pixels.data(), pixels.size()) == 0 &&
                          std::memcmp(shown.palette, palette, sizeof palette) == 0;
        o.changed += !same;
        bool black = true;
        for (size_t i = 0; i < pixels.size() && black; ++i)
            black = shown.palette[shown.pixels[i]] == 0;
        o.anyBlack = o.anyBlack || (black && !same && !blackBefore);
        blackBefore = black;
        for (FlashAnalysis &a : screens)
            a.frame(shown.pixels, shown.palette, f * kPeriod);
    }
    for (FlashAnalysis &a : screens) {
        a.finish();
        for (const FlashWindow &w : a.windows()) {
            o.mostGeneral = std::max({o.mostGeneral, w.combined.general, w.plain.general});
            o.mostRed = std::max({o.mostRed, w.combined.red, w.plain.red});
        }
    }
    return o;
}

} // namespace

TEST(FlashGuard, KeepsWhatIsShownWithinTheThreshold)
{
    struct Case {
        const char *name;
        Scene scene;
        bool changes; // whether the mode must change anything
    };
    const Case cases[] = {
        {"the palette flashing 10 times a second", paletteFlash, true},
        {"a red flash 10 times a second", redFlash, true},
        {"bars moving 8 pixels a frame", scrollingBars, true},
        {"a slow fade", slowFade, false},
    };
    for (const Case &c : cases) {
        const Outcome o = guarded(c.scene, 120);
        EXPECT_LE(o.mostGeneral, kFlashesAllowed) << c.name;
        EXPECT_LE(o.mostRed, kFlashesAllowed) << c.name;
        EXPECT_EQ(o.changed > 0, c.changes) << c.name << ": " << o.changed << " frames changed";
        EXPECT_LT(o.changed, 120) << c.name;
        EXPECT_FALSE(o.anyBlack) << c.name;
    }
}

// The same sequences unguarded are over the threshold: the mode had work.
TEST(FlashGuard, TheSequencesFlashWithoutIt)
{
    for (const Scene &scene : {Scene(paletteFlash), Scene(redFlash), Scene(scrollingBars)}) {
        FlashAnalysis a(kW, kH, fieldForScreen(kW, kH, 1024, 768), kSecond);
        std::vector<uint8_t> pixels(size_t(kW) * kH);
        for (int f = 0; f < 120; ++f) {
            uint32_t palette[kPaletteSize] = {};
            scene(f, pixels.data(), palette);
            a.frame(pixels.data(), palette, f * kPeriod);
        }
        a.finish();
        EXPECT_TRUE(std::any_of(a.windows().begin(), a.windows().end(), overThreshold));
    }
}

