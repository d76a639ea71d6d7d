// The backdrop patterns of the shaded-solids part: five functions of the
// pixel position, drawn once into the backdrop in the palette's range.
#include "show/eff2.h"

#include <cmath>

namespace {

using Pattern = double (*)(int x, int y);

double square(double v)
{
    return v * v;
}

double ripples(int x, int y)
{
    // The root of 200 - y stays real because fractik stops y at 198.
    return std::cos(std::sqrt(200.0 - y) * std::sin(std::sqrt(320.0 - x)));
}

double fans(int x, int y)
{
    return std::sin(std::sqrt(static_cast<double>(x * y)) * std::cos(x / 30.0));
}

double hyperbolas(int x, int y)
{
    return std::cos(0.125 * (x * y));
}

double grid(int x, int y)
{
    return std::sin(y / 10.0) * std::cos(x / 10.0);
}

double interference(int x, int y)
{
    // The added 200 keeps each divisor above zero in row 0 and column 0.
    const double a2 = square(10.0 * (x / static_cast<double>(y + 200)));
    const double b2 = square(10.0 * (y / static_cast<double>(x + 200)));
    return std::cos(a2) * std::sin(b2);
}

constexpr Pattern kPatterns[] = {ripples, fans, hyperbolas, grid, interference};

} // namespace

void eff2::fractik(int pattern)
{
    // Patterns are numbered from 1; any other number leaves the backdrop untouched.
    if (pattern < 1 || pattern > 5)
        return;
    const Pattern f = kPatterns[pattern - 1];
    for (int x = 0; x < kScreenWidth; ++x)
        for (int y = 0; y < 199; ++y) {
            // Every pattern stays within -1..1, so the index stays within 10..250: -1 gives 10, 0
            // gives 130 and 1 gives 250, which fits one byte.
            const int c = static_cast<int>(120.0 * f(x, y)) + 130;
            vPixScr(x, y, static_cast<char>(c), backdrop);
        }
}
