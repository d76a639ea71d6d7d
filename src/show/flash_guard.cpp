#include "show/flash_guard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "flashes/flash_tracking.h"
#include "flashes/flash_watch.h"
#include "show/screen.h"

namespace {

// The two viewing assumptions the show is measured at: the picture filling
// a 1024x768 screen, and filling a 24-inch monitor seen from about 60 cm,
// on which the 10° field is that of a 1280x960 screen.
constexpr int kScreens[2][2] = {{1024, 768}, {1280, 960}};

uint32_t encoded(double linearValue)
{
    const double c = linearValue <= 0.0031308 ? linearValue * 12.92 : 1.055 * std::pow(linearValue, 1 / 2.4) - 0.055;
    return uint32_t(std::clamp(std::lround(c * 255.0), 0L, 255L));
}

double luminance(const double *linearOf, uint32_t colour)
{
    return relativeLuminance(linearOf[colour >> 16 & 0xff], linearOf[colour >> 8 & 0xff], linearOf[colour & 0xff]);
}

std::unique_ptr<FlashWatch> makeWatch(int64_t ticksPerSecond, int framesPerSecond)
{
    FlashField fields[2];
    for (int i = 0; i < 2; ++i)
        fields[i] = fieldForScreen(kScreenWidth, kScreenHeight, kScreens[i][0], kScreens[i][1]);
    return std::make_unique<FlashWatch>(kScreenWidth, kScreenHeight, fields, 2, ticksPerSecond, framesPerSecond);
}

} // namespace

FlashGuard::FlashGuard(int64_t ticksPerSecond, int framesPerSecond)
    : watch(makeWatch(ticksPerSecond, framesPerSecond)),
      previous(std::make_unique<uint8_t[]>(size_t(kScreenWidth) * kScreenHeight))
{
    for (int v = 0; v < 256; ++v)
        linearOf[v] = linearLight(uint32_t(v));
}

FlashGuard::~FlashGuard() = default;

// Every colour at level/kLevels of its light.
void FlashGuard::dim(const uint32_t *palette, int toLevel)
{
    const double scale = double(toLevel) / kLevels;
    for (int i = 0; i < kPaletteSize; ++i) {
        const uint32_t c = palette[i];
        dimmed[i] = encoded(scale * linearOf[c >> 16 & 0xff]) << 16 | encoded(scale * linearOf[c >> 8 & 0xff]) << 8 |
                    encoded(scale * linearOf[c & 0xff]);
    }
}

void FlashGuard::remember(const uint8_t *pixels, const uint32_t *palette)
{
    if (pixels != previous.get())
        std::memcpy(previous.get(), pixels, size_t(kScreenWidth) * kScreenHeight);
    if (palette != previousPalette)
        std::memcpy(previousPalette, palette, sizeof previousPalette);
}

bool FlashGuard::allowsAt(const uint8_t *pixels, const uint32_t *palette, int64_t time, int tried)
{
    if (tried == kLevels)
        return watch->allows(pixels, palette, time);
    dim(palette, tried);
    return watch->allows(pixels, dimmed, time);
}

FlashGuard::Shown FlashGuard::choose(const uint8_t *pixels, const uint32_t *palette, int64_t time, int part)
{
    ++tally.framesSeen;
    // The least dimming the watch allows, coming back up a step at most.
    // Each try costs a whole check, and a frame has its period for all of
    // them: after the first fails, the strongest dimming is tried, and only
    // if that will do, the level halfway between (the dimming works the
    // more the stronger it is, so halfway is tried as the likelier lesser
    // change; every level chosen is checked). At most four checks a frame.
    const int first = std::min(kLevels, level + 1);
    int chosen = 0;
    if (allowsAt(pixels, palette, time, first))
        chosen = first;
    else if (first > 1 && allowsAt(pixels, palette, time, 1)) {
        chosen = 1;
        const int halfway = (1 + first) / 2;
        if (halfway > 1) {
            if (allowsAt(pixels, palette, time, halfway))
                chosen = halfway;
            else if (!allowsAt(pixels, palette, time, 1)) // keep() shows the frame judged last
                chosen = 0;
        }
    }
    if (chosen > 0) {
        const uint32_t *colours = chosen == kLevels ? palette : dimmed;
        watch->keep();
        if (chosen < kLevels) {
            ++tally.framesDimmed[part];
            for (int i = 0; i < kPaletteSize; ++i)
                tally.largestDimming =
                    std::max(tally.largestDimming, luminance(linearOf, palette[i]) - luminance(linearOf, dimmed[i]));
        }
        level = chosen;
        holding = 0;
        remember(pixels, colours);
        return {pixels, previousPalette};
    }
    // Nothing will do: the frame shown before, once more, which the watch
    // always allows. (The very first frame always passes: nothing was shown
    // before it.)
    watch->showAgain(time);
    ++tally.framesHeld[part];
    tally.longestHold = std::max(tally.longestHold, ++holding);
    return {previous.get(), previousPalette};
}
