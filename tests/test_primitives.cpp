#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "show/eff.h"
#include "effect_fixture.h"
#include "show/pictures.h"
#include "shaded_frame.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

constexpr char kInk = 7;

Pixels line(int x1, int y1, int x2, int y2)
{
    eff e;
    GuardedFrame f;
    e.DrawLine(x1, y1, x2, y2, kInk, f.data());
    EXPECT_TRUE(f.guardsIntact());
    for (auto [x, y] : f.painted())
        EXPECT_EQ(f.at(x, y), kInk);
    return f.painted();
}

// The colours that a span leaves on row y, from column 0 to the last painted one.
std::vector<int> span(int x1, int x2, int c1, int c2, int y)
{
    eff e;
    GuardedFrame f(0xEE);
    e.gourhline(x1, x2, c1, c2, y, f.data());
    EXPECT_TRUE(f.guardsIntact());
    std::vector<int> out;
    for (auto [x, py] : f.painted()) {
        EXPECT_EQ(py, y);
        out.push_back(x);
        out.push_back(f.at(x, py));
    }
    return out; // pairs of column, colour
}

} // namespace

TEST(DrawLine, LinesWhollyOffScreenDrawNothing)
{
    const int cases[][4] = {
        {-5, -1, 300, -20},   // above row 0
        {10, 200, 50, 250},   // below row 199
        {-1, 5, -30, 100},    // left of column 0
        {320, 0, 400, 199},   // right of column 319
        {-100, 100, 100, -200}, // passes the top-left corner outside
    };
    for (const auto &c : cases)
        EXPECT_TRUE(line(c[0], c[1], c[2], c[3]).empty()) << c[0] << "," << c[1];
}

TEST(DrawLine, ClippedAcrossTheWholeTopRow)
{
    Pixels expect;
    for (int x = 0; x < 320; ++x)
        expect.insert({x, 0});
    EXPECT_EQ(line(-10, 0, 330, 0), expect);
    EXPECT_EQ(line(330, 0, -10, 0), expect);
}

TEST(DrawLine, ShortLines)
{
    struct Case {
        const char *what;
        int x1, y1, x2, y2;
        Pixels expect;
    };
    Pixels diagonal;
    for (int k = 0; k <= 10; ++k)
        diagonal.insert({k, k});
    const Case cases[] = {
        {"equal endpoints", 5, 7, 5, 7, {{5, 7}}},
        {"45 degrees", 0, 0, 10, 10, diagonal},
        {"45 degrees reversed", 10, 10, 0, 0, diagonal},
        // Steep, step 26214: the truncated step leaves the far end short.
        {"steep step", 0, 0, 2, 5, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 5}}},
        {"shallow step", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(line(c.x1, c.y1, c.x2, c.y2), c.expect) << c.what;
}

TEST(DrawLine, FarEndpointsClipWithoutOverflow)
{
    // The clipping products here leave the 32-bit range (50000 * 100000).
    Pixels diagonal;
    for (int k = 0; k <= 199; ++k)
        diagonal.insert({k, k});
    EXPECT_EQ(line(-50000, -50000, 50000, 50000), diagonal);
    EXPECT_EQ(line(50000, 50000, -50000, -50000), diagonal);
}

TEST(DrawLine, EndpointOrderDoesNotMatterWithinTwentyThousand)
{
    std::mt19937 gen(1999);
    std::uniform_int_distribution<int> coord(-20000, 20000);
    std::uniform_int_distribution<int> near(-400, 700);
    for (int n = 0; n < 300; ++n) {
        auto &d = n % 2 ? coord : near;
        const int x1 = d(gen), y1 = d(gen), x2 = d(gen), y2 = d(gen);
        EXPECT_EQ(line(x1, y1, x2, y2), line(x2, y2, x1, y1))
            << x1 << "," << y1 << " " << x2 << "," << y2;
    }
}

TEST(Gourhline, Spans)
{
    struct Case {
        const char *what;
        int x1, x2, c1, c2, y;
        std::vector<int> expect; // column, colour pairs
    };
    const Case cases[] = {
        {"rising colours", 0, 3, 0, 3, 5, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"ends given right to left", 3, 0, 3, 0, 5, {0, 0, 1, 1, 2, 2, 3, 3}},
        {"one pixel takes c1", 9, 9, 40, 90, 0, {9, 40}},
        // Step 256; the clipped start colour keeps no fraction.
        {"left clip", -2, 2, 0, 4, 199, {0, 2, 1, 3, 2, 4}},
        {"left clip drops the fraction", -1, 2, 0, 2, 3, {0, 0, 1, 0, 2, 1}},
        {"right clip keeps the step", 317, 321, 10, 14, 1, {317, 10, 318, 11, 319, 12}},
        {"colours above 255 show their low byte", 0, 2, 261, 263, 2, {0, 5, 1, 6, 2, 7}},
        {"row 200", 0, 10, 1, 1, 200, {}},
        {"row -1", 0, 10, 1, 1, -1, {}},
        {"wholly left", -9, -1, 1, 1, 4, {}},
        {"wholly right", 320, 400, 1, 1, 4, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(span(c.x1, c.x2, c.c1, c.c2, c.y), c.expect) << c.what;
}

TEST(Gourhline, ExtremeEndsStayInTheRow)
{
    // Painted with two different fills, every pixel of the row shows as
    // changed in at least one of them, whatever colour it got.
    eff e;
    GuardedFrame a(0x00), b(0xFF);
    e.gourhline(INT_MIN, INT_MAX, INT_MAX, INT_MIN, 100, a.data());
    e.gourhline(INT_MIN, INT_MAX, INT_MAX, INT_MIN, 100, b.data());
    EXPECT_TRUE(a.guardsIntact());
    EXPECT_TRUE(b.guardsIntact());
    std::set<std::pair<int, int>> changed = a.painted();
    changed.merge(b.painted());
    std::set<std::pair<int, int>> row;
    for (int x = 0; x < 320; ++x)
        row.insert({x, 100});
    EXPECT_EQ(changed, row);
}

// Lettering cut-outs copy the sheet's ink (index 0) in one colour, over
// whatever the frame holds, and nothing else.
TEST(Printspr, CopiesInkOnly)
{
    // Two ink pixels in the source rectangle, and one just above it.
    SheetOverride sheet(255, {{20, 10}, {23, 12}, {20, 9}});

    struct Case {
        const char *what;
        int sx1, sy1, sx2, sy2;
        Pixels expect;
    };
    const Case cases[] = {
        {"ink lands relative to the destination corner", 20, 10, 23, 12, {{100, 50}, {103, 52}}},
        {"a rectangle with no ink changes nothing", 30, 30, 60, 40, {}},
        {"an empty column range draws nothing", 23, 10, 20, 12, {}},
        {"an empty row range draws nothing", 20, 12, 23, 10, {}},
    };
    for (const Case &c : cases) {
        eff e;
        GuardedFrame f(0xEE);
        e.printspr(c.sx1, c.sy1, c.sx2, c.sy2, 100, 50, 0x1FE, f.data());
        EXPECT_EQ(f.painted(), c.expect) << c.what;
        for (auto [x, y] : f.painted())
            EXPECT_EQ(f.at(x, y), 0xFE) << c.what << ": the colour's low 8 bits";
        EXPECT_TRUE(f.guardsIntact()) << c.what;
    }
}
