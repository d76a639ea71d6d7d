// The blob sprite: a soft round glow, brightest (30) on a small core of
// 2x3 pixels and falling smoothly to 0 towards its rim.

#include <algorithm>
#include <cmath>

#include "image.h"

namespace {

constexpr int kWidth = 80, kHeight = 60;
constexpr Rect kCore{37, 26, 38, 28}; // the brightest pixels
constexpr double kReachX = 23.0;      // distance from the core where it fades out
constexpr double kReachY = 27.0;
constexpr int kPeak = 30;

// Distance from v to the interval [lo, hi].
double outside(int v, int lo, int hi)
{
    return v < lo ? lo - v : v > hi ? v - hi : 0;
}

} // namespace

std::vector<uint8_t> makeBlob()
{
    std::vector<uint8_t> out(size_t(kWidth) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double dx = outside(x, kCore.x1, kCore.x2) / kReachX;
            double dy = outside(y, kCore.y1, kCore.y2) / kReachY;
            double fall = std::max(0.0, 1.0 - (dx * dx + dy * dy));
            // Truncation keeps the full value for the core alone.
            out[size_t(y) * kWidth + x] = uint8_t(kPeak * fall * fall);
        }
    return out;
}
