#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include "show/eff2.h"
#include "shaded_frame.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

struct Raster : testing::Test {
    std::unique_ptr<eff2> host = std::make_unique<eff2>();
    GuardedFrame frame;

    void SetUp() override { host->pixels = frame.data(); }
    void TearDown() override { EXPECT_TRUE(frame.guardsIntact()); }

    void triangle(int x1, int y1, int x2, int y2, int x3, int y3, int c1, int c2, int c3)
    {
        host->Gourtriangle(x1, y1, x2, y2, x3, y3, c1, c2, c3, frame.data());
    }

    // Triangle i of the object at the given screen corners.
    void place(int i, Point2D a, Point2D b, Point2D c, int state)
    {
        polygon &t = host->obj.poly[i];
        t.p[1] = a;
        t.p[2] = b;
        t.p[3] = c;
        t.state = state;
    }
};

} // namespace

TEST_F(Raster, FlatTopTriangle)
{
    triangle(10, 10, 20, 10, 10, 20, 100, 100, 100);
    Pixels expect;
    for (int y = 10; y <= 20; ++y)
        for (int x = 10; x <= 30 - y; ++x)
            expect.insert({x, y});
    EXPECT_EQ(frame.painted(), expect);
    EXPECT_EQ(frame.at(10, 20), 100);
}

TEST_F(Raster, OnePixelTriangle)
{
    triangle(0, 0, 0, 0, 0, 0, 60, 60, 60);
    EXPECT_EQ(frame.painted(), Pixels({{0, 0}}));
    EXPECT_EQ(frame.at(0, 0), 60);
}

TEST_F(Raster, ColoursRunAlongEdgesAndSpans)
{
    // Row 0 is the flat top: its second paint runs 0..100 across the span;
    // down the left edge the colour runs from 0 to 200.
    triangle(0, 0, 100, 0, 0, 100, 0, 100, 200);
    for (int x : {0, 1, 37, 99, 100})
        EXPECT_EQ(frame.at(x, 0), x) << x;
    EXPECT_EQ(frame.at(0, 50), 100);
    EXPECT_EQ(frame.at(0, 100), 200);
    EXPECT_EQ(frame.painted().size(), 101u * 102u / 2u);
}

TEST_F(Raster, MiddleRowIsPaintedTwiceLowerPartLast)
{
    // T (0,0), M (10,3), B (0,6). The T-to-M edge reaches row 3 at x = 9
    // (10/3 per row, truncated), where the upper span would leave colour 29;
    // the lower part then paints row 3 again out to exactly x = 10.
    triangle(0, 0, 10, 3, 0, 6, 0, 30, 0);
    EXPECT_EQ(frame.at(10, 3), 30);
    EXPECT_EQ(frame.at(9, 3), 27); // from the lower part's span, not 29
    EXPECT_EQ(frame.at(10, 2), 0xEE); // untouched fill
}

TEST_F(Raster, TrianglesOffTheScreenAreCut)
{
    triangle(-50, -40, 400, 100, 100, 260, 80, 80, 80);
    const Pixels p = frame.painted();
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.begin()->second, 0);
    std::set<int> rows;
    for (auto [x, y] : p)
        rows.insert(y);
    EXPECT_EQ(rows.size(), 200u);

    frame.clear();
    triangle(-50, -40, 10, -1, 100, -30, 80, 80, 80);  // above
    triangle(0, 200, 300, 210, 100, 999, 80, 80, 80);  // below
    triangle(-10, 0, -1, 199, -300, 50, 80, 80, 80);   // left
    triangle(320, 0, 330, 199, 1000, 50, 80, 80, 80);  // right
    EXPECT_TRUE(frame.painted().empty());
}

TEST_F(Raster, ShadedDrawerPaintsBackToFront)
{
    object3D &o = host->obj;
    o.npoly = 3;
    for (int i = 1; i <= 3; ++i)
        for (int k = 1; k <= 3; ++k)
            o.poly[i].v[k] = 3 * (i - 1) + k;
    for (int v = 1; v <= 9; ++v)
        o.vcolor[v] = 60 + 20 * ((v - 1) / 3); // triangle 1: 60, 2: 80, 3: 100
    place(1, {0, 0}, {50, 0}, {0, 50}, 2);
    place(2, {10, 10}, {60, 10}, {10, 60}, 2);
    place(3, {0, 0}, {100, 0}, {0, 100}, 1); // faces away: never painted
    o.sortlist[1] = {1, 20}; // nearer
    o.sortlist[2] = {2, 90};
    o.sortlist[3] = {3, 5};
    host->nvisible = 2;
    host->Gputpolys(&o);
    EXPECT_EQ(frame.at(20, 20), 60); // both cover it; the nearer one wins
    EXPECT_EQ(frame.at(55, 10), 80);
    EXPECT_EQ(frame.at(80, 1), 0xEE);

    frame.clear();
    host->nvisible = 0;
    host->Gputpolys(&o);
    EXPECT_TRUE(frame.painted().empty());
}

TEST_F(Raster, WireframeDrawsEveryTriangle)
{
    object3D &o = host->obj;
    o.npoly = 2;
    place(1, {10, 10}, {30, 10}, {10, 30}, 2);
    place(2, {100, 100}, {100, 120}, {120, 100}, 1); // faces away
    host->putWirepolys(&o, 121);
    const Pixels p = frame.painted();
    for (auto xy : {std::pair{20, 10}, {10, 20}, {20, 20}, {100, 110}, {110, 100}, {110, 110}})
        EXPECT_EQ(p.count(xy), 1u) << xy.first << "," << xy.second;
    EXPECT_EQ(frame.at(20, 20), 121);
    EXPECT_EQ(frame.at(15, 15), 0xEE); // the inside stays empty
}

// Extreme and random corners: nothing outside the frame may be touched and
// every call must end quickly (rows off the screen are not walked).
TEST_F(Raster, AnyCornersStayInsideTheFrame)
{
    std::mt19937 gen(20261213);
    const int extremes[] = {INT_MIN, INT_MIN + 1, -1000000, -32769, -32768, -20001, -1, 0,
                            199, 200, 319, 320, 32767, 32768, 1000000, INT_MAX - 1, INT_MAX};
    std::uniform_int_distribution<int> pick(0, std::size(extremes) - 1);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    std::uniform_int_distribution<int> wide(-40000, 40000);
    std::uniform_int_distribution<int> kind(0, 2);
    auto coord = [&] {
        switch (kind(gen)) {
        case 0: return extremes[pick(gen)];
        case 1: return any(gen);
        default: return wide(gen);
        }
    };

    object3D &o = host->obj;
    o.npoly = 1;
    for (int n = 0; n < 400; ++n) {
        int v[9];
        for (int &x : v)
            x = coord();
        triangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
        host->DrawLine(v[0], v[1], v[2], v[3], static_cast<char>(n), frame.data());
        place(1, {v[0], v[1]}, {v[4], v[5]}, {v[2], v[3]}, 1);
        host->putWirepolys(&o, static_cast<unsigned char>(n));
        ASSERT_TRUE(frame.guardsIntact()) << v[0] << "," << v[1] << " " << v[2] << "," << v[3]
                                          << " " << v[4] << "," << v[5];
    }
}

// Every combination of the outermost values, for lines and triangles.
TEST_F(Raster, OutermostCornersStayInsideTheFrame)
{
    const int line[] = {INT_MIN, -1, 0, 319, INT_MAX};
    for (int a : line)
        for (int b : line)
            for (int c : line)
                for (int d : line)
                    host->DrawLine(a, b, c, d, 9, frame.data());
    ASSERT_TRUE(frame.guardsIntact());

    const int tri[] = {INT_MIN, 100, INT_MAX};
    for (int x1 : tri)
        for (int y1 : tri)
            for (int x2 : tri)
                for (int y2 : tri)
                    for (int x3 : tri)
                        for (int y3 : tri)
                            triangle(x1, y1, x2, y2, x3, y3, INT_MIN, INT_MAX, x1);
    ASSERT_TRUE(frame.guardsIntact());
}
