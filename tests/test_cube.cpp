/*
 * Checks the texture-mapped cube of eff3 from its corner tables up to thousands of played frames.
 * The tests either hand single triangles to texpolygon or let play draw whole frames, both into a
 * GuardedFrame, and then compare pixels with hand-worked values or with the independent mapper in
 * referenceTriangle. The guard bytes around the picture reveal writes outside it. CubeTest builds
 * a new eff3 for each test, because play advances depth, angles and frame counter, so frames must
 * be played in order from the first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <iterator>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "show/eff3.h"
#include "show/embedded.h"
#include "effect_fixture.h"
#include "show/pictures.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 200;
// Bytes on each side of the picture. At 320 bytes a row this is 12.8 rows, so a stray write is
// noticed if it lands within that distance.
constexpr int kGuard = 4096;
constexpr unsigned char kGuardByte = 0xA5;

// A frame buffer with a guard zone on either side that nothing may touch.
struct GuardedFrame {
    // The whole store starts as guard bytes, then the constructor clears just the picture in the
    // middle.
    std::vector<unsigned char> storage = std::vector<unsigned char>(kW * kH + 2 * kGuard, kGuardByte);
    GuardedFrame() { clear(); }
    unsigned char *pixels() { return storage.data() + kGuard; }
    unsigned char at(int x, int y) { return pixels()[y * kW + x]; }
    // Leaves the guard zones alone, so a stray write from an earlier frame is still there for
    // guardsIntact to find.
    void clear() { std::memset(pixels(), 0, kW * kH); }
    bool guardsIntact() const
    {
        // One index walks both zones: i is in the one before the picture, and kGuard + kW * kH + i
        // in the one after it.
        for (int i = 0; i < kGuard; ++i)
            if (storage[i] != kGuardByte || storage[kGuard + kW * kH + i] != kGuardByte)
                return false;
        return true;
    }
};

// Textures whose texel tells where it was fetched from.
void fillColumnIndex(unsigned char *tex)
{
    // Texels are stored row by row, 128 to a row. Reading one back from the frame gives its u
    // directly; fillRowIndex does the same for v.
    for (int v = 0; v < 128; ++v)
        for (int u = 0; u < 128; ++u)
            tex[v * 128 + u] = static_cast<unsigned char>(u);
}

void fillRowIndex(unsigned char *tex)
{
    for (int v = 0; v < 128; ++v)
        for (int u = 0; u < 128; ++u)
            tex[v * 128 + u] = static_cast<unsigned char>(v);
}

void fillRandom(unsigned char *tex, unsigned seed)
{
    std::mt19937 rng(seed);
    // Zero is left out so that a drawn pixel can never look like the cleared background. The seed
    // is given by the caller, which keeps a failure repeatable.
    std::uniform_int_distribution<int> byte(1, 255);
    for (int i = 0; i < 16384; ++i)
        tex[i] = static_cast<unsigned char>(byte(rng));
}

polygon triangle(Point2D p1, Point2D p2, Point2D p3, Point2D t1, Point2D t2, Point2D t3,
                 unsigned char *tex)
{
    // Corners are numbered from 1, so entry 0 stays zeroed and unused here.
    polygon tri{};
    tri.p[1] = p1;
    tri.p[2] = p2;
    tri.p[3] = p3;
    tri.t[1] = t1;
    tri.t[2] = t2;
    tri.t[3] = t3;
    tri.texmap = tex;
    return tri;
}

// A triangle flat on row y whose single span runs from end a (short edge)
// to end b (long edge): corners b, a, b. Ends are (x, u, v).
polygon oneSpan(int y, TexEdge a, TexEdge b, unsigned char *tex)
{
    // With three equal rows nothing is reordered, and each edge is a single row that stores its
    // starting corner. The short edge b to a stores b, then a to b overwrites it with a, while the
    // long edge stores b. That leaves a on the short side and b on the long side, as can be
    // followed in referenceTriangle.
    return triangle({b.x, y}, {a.x, y}, {b.x, y}, {b.tx, b.ty}, {a.tx, a.ty}, {b.tx, b.ty}, tex);
}

class CubeTest : public ::testing::Test {
protected:
    // A new object per test, so no test sees another's angles, depth or texture.
    std::unique_ptr<eff3> fx = std::make_unique<eff3>();
    GuardedFrame frame;
};

// --- shape and texture corners ------------------------------------------

TEST_F(CubeTest, TrianglesWoundOutwardAndEachFaceShowsWholeUntwistedPicture)
{
    const object3D &o = fx->obj;
    ASSERT_EQ(o.nvert, 8);
    ASSERT_EQ(o.npoly, 12);
    // Centre of the box -41..35, -41..35, -40..37, doubled to stay integral.
    const int cx2 = -6, cy2 = -6, cz2 = -3;
    // Triangles and their corners are counted from 1, as in the tables. The cross product of two
    // sides gives the triangle's normal, whose direction depends on the order of the corners.
    for (int i = 1; i <= 12; ++i) {
        const Point3D &P = o.vert[o.poly[i].v[1]];
        const Point3D &Q = o.vert[o.poly[i].v[2]];
        const Point3D &R = o.vert[o.poly[i].v[3]];
        const long nx = long(Q.y - P.y) * (R.z - P.z) - long(Q.z - P.z) * (R.y - P.y);
        const long ny = long(Q.z - P.z) * (R.x - P.x) - long(Q.x - P.x) * (R.z - P.z);
        const long nz = long(Q.x - P.x) * (R.y - P.y) - long(Q.y - P.y) * (R.x - P.x);
        // The vector from the box centre to the triangle's centre, times 6: twice the corner sum
        // is 6 times the mean, and 3 * cx2 is 6 times the centre. Staying in whole numbers makes
        // the sign test exact. A positive dot product with the normal means it points outward.
        const long mx = 2L * (P.x + Q.x + R.x) - 3L * cx2;
        const long my = 2L * (P.y + Q.y + R.y) - 3L * cy2;
        const long mz = 2L * (P.z + Q.z + R.z) - 3L * cz2;
        EXPECT_GT(nx * mx + ny * my + nz * mz, 0) << "triangle " << i << " wound inward";
        EXPECT_EQ(o.poly[i].texmap, fx->texbuf) << "triangle " << i;
    }

    // Triangles 2k-1 and 2k form one face: a shared corner carries one texture
    // point, the four corners carry the four picture corners, and opposite
    // corners of the face carry opposite picture corners.
    for (int face = 0; face < 6; ++face) {
        int vid[4];
        Point2D tex[4];
        int n = 0;
        for (int i = 2 * face + 1; i <= 2 * face + 2; ++i)
            for (int j = 1; j <= 3; ++j) {
                // Looks the corner up among those already seen on this face. k == n means it is
                // new.
                int k = 0;
                while (k < n && vid[k] != o.poly[i].v[j])
                    ++k;
                if (k == n) {
                    // Checked before the write, since the arrays have room for four corners.
                    ASSERT_LT(n, 4) << "face " << face << " has more than four corners";
                    vid[n] = o.poly[i].v[j];
                    tex[n++] = o.poly[i].t[j];
                } else {
                    // The two triangles of a face meet along a diagonal. If a shared corner had
                    // two texture points, the picture would break there.
                    EXPECT_EQ(tex[k].x, o.poly[i].t[j].x) << "face " << face;
                    EXPECT_EQ(tex[k].y, o.poly[i].t[j].y) << "face " << face;
                }
            }
        ASSERT_EQ(n, 4);
        int seen = 0;
        for (const Point2D &t : tex) {
            ASSERT_TRUE((t.x == 0 || t.x == 127) && (t.y == 0 || t.y == 127));
            // One bit per picture corner: (0, 0) sets bit 0, (0, 127) bit 1, (127, 0) bit 2 and
            // (127, 127) bit 3. All four together make 15.
            seen |= 1 << ((t.x != 0) * 2 + (t.y != 0));
        }
        EXPECT_EQ(seen, 15) << "face " << face << " misses a picture corner";
        // Two corners are opposite on the square face when their positions
        // differ in both face axes; then their texture points must too.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) {
                const Point3D &A = o.vert[vid[a]];
                const Point3D &B = o.vert[vid[b]];
                // Neighbouring corners of a face differ in one axis, diagonal ones in two.
                // Comparing for equality checks both directions, so neighbours carrying opposite
                // picture corners fail as well.
                const int axes = (A.x != B.x) + (A.y != B.y) + (A.z != B.z);
                const bool oppositeTex = tex[a].x != tex[b].x && tex[a].y != tex[b].y;
                EXPECT_EQ(axes == 2, oppositeTex) << "face " << face << " is twisted";
            }
    }
}

// --- picture and palette ---------------------------------------------------

TEST_F(CubeTest, GenpalClearsTextureDecodesPortraitAndTakesItsPalette)
{
    // Filled with a nonzero byte first, so a texel the decoder does not write shows whether genpal
    // cleared the texture.
    std::memset(fx->texbuf, 0xEE, sizeof fx->texbuf);
    fx->genpal();
    std::vector<unsigned char> expect(16384, 0);
    // The expected picture comes from the same decoder, run over a zeroed buffer. This tests what
    // genpal does around the decoding, not the decoding itself.
    Vpcxloada(16384, reinterpret_cast<char *>(expect.data()), reinterpret_cast<const char *>(tdata),
              tdata_size);
    EXPECT_EQ(std::memcmp(fx->texbuf, expect.data(), 16384), 0);

    // The palette is the last 768 bytes of the picture data, 256 entries of red, green and blue.
    // Bytes 0x12, 0x34, 0x56 must become 0x123456.
    const unsigned char *pal = tdata + tdata_size - 768;
    for (int i = 0; i < 256; ++i) {
        const uint32_t rgb = uint32_t(pal[3 * i]) << 16 | uint32_t(pal[3 * i + 1]) << 8 | pal[3 * i + 2];
        EXPECT_EQ(fx->palette.data()[i], rgb) << "entry " << i;
    }
}

// --- one span ----------------------------------------------------------------

TEST_F(CubeTest, SpanClippingAndStepping)
{
    struct Case {
        const char *what;
        TexEdge a, b;            // (x, u, v) of the two ends
        int first;               // first column drawn, -1 when none
        std::vector<int> u, v;   // texel fetched per column from `first` on
    };
    const std::vector<int> none;
    // With u from 0 to 30 over 15 columns the step is 2, so clipping 5 columns starts at 10. With
    // 0 to 20 the 16.16 step is 87381, just under 4/3: five steps give 6.67, cut to 6, and three
    // more steps reach 9.99998, hence 9 and not 10. In the falling case the start is 13 and the
    // last column works out slightly below 0, which must fetch texel 0. From 300 to 400 the step
    // stays 1 although only 20 columns are visible.
    const Case cases[] = {
        {"-5..0 draws nothing", {-5, 0, 0}, {0, 50, 50}, -1, none, none},
        {"319..400 draws nothing", {319, 0, 0}, {400, 50, 50}, -1, none, none},
        {"-5..10 starts five exact steps in", {-5, 0, 40}, {10, 30, 10}, 0,
         {10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}, {30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10}},
        {"-5..10 drops the fraction of the clipped start", {-5, 0, 3}, {10, 20, 3}, 0,
         {6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 19}, std::vector<int>(11, 3)},
        {"300..400 keeps the unclipped step", {300, 0, 9}, {400, 100, 9}, 300,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, std::vector<int>(20, 9)},
        {"one column draws the texel at A", {7, 3, 4}, {7, 90, 100}, 7, {3}, {4}},
        {"ends given right to left", {10, 30, 10}, {-5, 0, 40}, 0,
         {10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}, {30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10}},
        // Falling u or v after a left clip ends one texel short of 0; the
        // fetch stays on the picture's first column or row.
        {"clipped falling u stays on the picture", {-5, 20, 5}, {10, 0, 5}, 0,
         {13, 11, 10, 9, 7, 6, 5, 3, 2, 1, 0}, std::vector<int>(11, 5)},
        {"clipped falling v stays on the picture", {-5, 5, 20}, {10, 5, 0}, 0,
         std::vector<int>(11, 5), {13, 11, 10, 9, 7, 6, 5, 3, 2, 1, 0}},
    };
    const int row = 77;
    for (const Case &c : cases) {
        // A texel can report one coordinate at a time, so each span is drawn twice: the first pass
        // reads back u, the second v.
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<int> &want = pass == 0 ? c.u : c.v;
            if (pass == 0)
                fillColumnIndex(fx->texbuf);
            else
                fillRowIndex(fx->texbuf);
            // 200 is outside the texel values 0 to 127, so an untouched pixel cannot be mistaken
            // for a drawn one.
            std::memset(frame.pixels(), 200, kW * kH);
            polygon tri = oneSpan(row, c.a, c.b, fx->texbuf);
            fx->texpolygon(&tri, frame.pixels());
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    // The whole frame is checked, not just the span's row, so a pixel drawn on
                    // another row or beyond an end fails too.
                    const int k = x - c.first;
                    const bool inSpan = y == row && c.first >= 0 && k >= 0 && k < int(want.size());
                    const int expect = inSpan ? want[k] : 200;
                    ASSERT_EQ(frame.at(x, y), expect)
                        << c.what << (pass == 0 ? " (u)" : " (v)") << " at (" << x << ", " << y << ")";
                }
            ASSERT_TRUE(frame.guardsIntact()) << c.what;
        }
    }
}

// --- whole triangles -----------------------------------------------------------

TEST_F(CubeTest, SquareAtOneTexelPerPixelCopiesThePicture)
{
    fillRandom(fx->texbuf, 7);
    // The corners are 127 pixels and 127 texels apart, which makes both steps exactly 1. End
    // columns and rows are drawn, so the square is 128 wide: columns 50 to 177, rows 20 to 147.
    // Both triangles cover the diagonal, but fetch the same texels there, so the drawing order
    // does not show.
    const int left = 50, top = 20;
    const Point2D tl{left, top}, tr{left + 127, top}, br{left + 127, top + 127}, bl{left, top + 127};
    polygon upper = triangle(tl, tr, br, {0, 0}, {127, 0}, {127, 127}, fx->texbuf);
    polygon lower = triangle(tl, br, bl, {0, 0}, {127, 127}, {0, 127}, fx->texbuf);
    fx->texpolygon(&upper, frame.pixels());
    fx->texpolygon(&lower, frame.pixels());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= left && x < left + 128 && y >= top && y < top + 128;
            const int expect = inside ? fx->texbuf[(y - top) * 128 + (x - left)] : 0;
            ASSERT_EQ(frame.at(x, y), expect) << "(" << x << ", " << y << ")";
        }
}

TEST_F(CubeTest, RowsOffScreenDrawNothingAndRowsZeroAnd199StayBackground)
{
    // A texture of one value makes the result depend on coverage alone, not on which texel was
    // fetched.
    std::memset(fx->texbuf, 9, sizeof fx->texbuf);
    struct Case {
        const char *what;
        Point2D p1, p2, p3;
    };
    // The far-off cases have corner distances that do not fit in an int. They must be rejected or
    // computed without wrapping round onto the screen.
    const Case offscreen[] = {
        {"above row 0", {10, -50}, {300, -1}, {100, -20}},
        {"below row 199", {10, 200}, {300, 260}, {100, 230}},
        {"above, far off", {INT_MIN, INT_MIN}, {INT_MAX, -1}, {0, -1}},
        {"below, far off", {INT_MIN, 200}, {INT_MAX, INT_MAX}, {0, 250}},
    };
    for (const Case &c : offscreen) {
        frame.clear();
        polygon tri = triangle(c.p1, c.p2, c.p3, {0, 0}, {127, 0}, {0, 127}, fx->texbuf);
        fx->texpolygon(&tri, frame.pixels());
        for (int i = 0; i < kW * kH; ++i)
            ASSERT_EQ(frame.pixels()[i], 0) << c.what << " wrote byte " << i;
        ASSERT_TRUE(frame.guardsIntact()) << c.what;
    }

    // Covering the screen: rows 1..198 whole, rows 0 and 199 untouched; a
    // huge triangle gives the same picture as a moderate one.
    const Case covering[] = {
        {"moderate", {-400, -300}, {800, -300}, {160, 600}},
        {"huge", {-2000000000, -1000000000}, {2000000000, -1000000000}, {0, 2000000000}},
    };
    // Both triangles must give the same frame, so rounding in the edges of the huge one may not
    // uncover a single pixel.
    for (const Case &c : covering) {
        frame.clear();
        polygon tri = triangle(c.p1, c.p2, c.p3, {0, 0}, {127, 0}, {0, 127}, fx->texbuf);
        fx->texpolygon(&tri, frame.pixels());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(frame.at(x, y), (y == 0 || y == 199) ? 0 : 9)
                    << c.what << " at (" << x << ", " << y << ")";
    }
}

// The straightforward mapper: 32-bit arithmetic, every row of every edge
// walked, for corners close enough that nothing overflows. The mapper under
// test must match it exactly.
void referenceTriangle(const polygon &tri, unsigned char *buf)
{
    struct C {
        int x, y, u, v;
    } c[3];
    for (int j = 0; j < 3; ++j)
        c[j] = {tri.p[j + 1].x, tri.p[j + 1].y, tri.t[j + 1].x, tri.t[j + 1].y};
    // Three exchanges sort the corners from top to bottom. The comparisons are strict, so corners
    // on the same row keep their order, which decides which edge starts where in a flat triangle.
    if (c[0].y > c[1].y)
        std::swap(c[0], c[1]);
    if (c[0].y > c[2].y)
        std::swap(c[0], c[2]);
    if (c[1].y > c[2].y)
        std::swap(c[1], c[2]);
    // One entry per screen row for each side: the long edge runs from the top corner to the bottom
    // one, the short side is made of the two edges through the middle corner.
    TexEdge shortedge[200]{}, longedge[200]{};
    auto walk = [](TexEdge *table, C s, C e) {
        int dx = 0, du = 0, dv = 0;
        // A flat edge has no height to divide by. Its steps stay 0 and the loop stores its
        // starting corner once.
        if (e.y != s.y) {
            dx = ((e.x - s.x) * 65536) / (e.y - s.y);
            du = ((e.u - s.u) * 65536) / (e.y - s.y);
            dv = ((e.v - s.v) * 65536) / (e.y - s.y);
        }
        int X = s.x * 65536, U = s.u * 65536, V = s.v * 65536;
        // Rows off the screen are still stepped through, so the rounding that builds up above row
        // 1 is the same as on a fully visible edge. Only rows 1 to 198 are stored.
        for (int y = s.y; y <= e.y; ++y) {
            if (y >= 1 && y <= 198)
                table[y] = {X >> 16, U >> 16, V >> 16};
            X += dx;
            U += du;
            V += dv;
        }
    };
    walk(shortedge, c[0], c[1]);
    walk(longedge, c[0], c[2]);
    // Must come after the upper short edge. Both cover the middle corner's row, and this one
    // overwrites the rounded end of the first with the exact corner.
    walk(shortedge, c[1], c[2]);
    auto clampTexel = [](int t) { return t < 0 ? 0 : t > 127 ? 127 : t; };
    for (int y = std::max(c[0].y, 1); y <= std::min(c[2].y, 198); ++y) {
        TexEdge a = shortedge[y], b = longedge[y];
        // Makes a the left end; the clipping and stepping below rely on it.
        if (a.x > b.x)
            std::swap(a, b);
        int du = 0, dv = 0;
        if (b.x != a.x) {
            du = ((b.tx - a.tx) * 65536) / (b.x - a.x);
            dv = ((b.ty - a.ty) * 65536) / (b.x - a.x);
        }
        // A span that starts left of the screen is moved on to column 0 with its texture point.
        // One that ends at or before column 0 is skipped whole.
        if (a.x < 0) {
            if (b.x <= 0)
                continue;
            // The shift drops the fraction, and stepping resumes from a whole texel. The mapper
            // under test must round in the same place to match.
            a.tx = ((a.tx * 65536) + (-a.x) * du) >> 16;
            a.ty = ((a.ty * 65536) + (-a.x) * dv) >> 16;
            a.x = 0;
        }
        if (a.x > 319 || b.x < 0)
            continue;
        // The steps were worked out before this cut, so the texture is cropped rather than
        // squeezed. A span from 319 to beyond the edge draws nothing, while one with both ends at
        // 319 draws its single column.
        if (b.x > 319) {
            if (a.x > 318)
                continue;
            b.x = 319;
        }
        int U = a.tx * 65536, V = a.ty * 65536;
        for (int x = a.x; x <= b.x; ++x) {
            // Rounding can take a falling coordinate just below 0, so the texel is held within 0
            // to 127.
            buf[y * 320 + x] = tri.texmap[clampTexel(V >> 16) * 128 + clampTexel(U >> 16)];
            U += du;
            V += dv;
        }
    }
}

TEST_F(CubeTest, MatchesStraightforwardMapperOnOrdinaryAndFarCorners)
{
    fillRandom(fx->texbuf, 11);
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> tex(0, 127);
    // 16000 is close to the limit of the reference: two corners can be 32000 apart, and 32000 *
    // 65536 = 2097152000 still fits in 32 bits.
    const int spreads[] = {40, 400, 4000, 16000};
    GuardedFrame expect;
    for (int spread : spreads) {
        std::uniform_int_distribution<int> coord(-spread, spread);
        for (int n = 0; n < 300; ++n) {
            Point2D p[3], t[3];
            for (int j = 0; j < 3; ++j) {
                // Corners scatter around the screen centre. Small spreads mostly test the
                // stepping, large ones the clipping.
                p[j] = {160 + coord(rng), 100 + coord(rng)};
                t[j] = {tex(rng), tex(rng)};
            }
            polygon tri = triangle(p[0], p[1], p[2], t[0], t[1], t[2], fx->texbuf);
            frame.clear();
            expect.clear();
            fx->texpolygon(&tri, frame.pixels());
            referenceTriangle(tri, expect.pixels());
            ASSERT_EQ(std::memcmp(frame.pixels(), expect.pixels(), kW * kH), 0)
                << "spread " << spread << " triangle " << n << ": (" << p[0].x << "," << p[0].y << ") ("
                << p[1].x << "," << p[1].y << ") (" << p[2].x << "," << p[2].y << ")";
        }
    }
}

TEST_F(CubeTest, ExtremeAndRandomCornersStayInsideTheFrame)
{
    fillRandom(fx->texbuf, 3);
    // The ends of the int range, values next to the screen's edges, and values just past 16 bits,
    // where differences and shifts are most likely to overflow.
    const int edges[] = {INT_MIN, INT_MIN + 1, -32769, -1, 0, 1, 160, 199, 319, 32768, INT_MAX - 1, INT_MAX};
    const int n = int(std::size(edges));
    // Every combination of extreme values for one row spread and the columns.
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            for (int c = 0; c < n; c += 3) {
                // Three indices make the corners (a, b), (b, c) and (c, a), so each value serves
                // as both a column and a row. The third takes INT_MIN, -1, 160 and 32768, which
                // gives 12 * 12 * 4 = 576 triangles. The frame is not cleared between them because
                // only the guards are checked.
                polygon tri = triangle({edges[a], edges[b]}, {edges[b], edges[c]}, {edges[c], edges[a]},
                                       {0, 0}, {127, 0}, {0, 127}, fx->texbuf);
                fx->texpolygon(&tri, frame.pixels());
                ASSERT_TRUE(frame.guardsIntact()) << a << " " << b << " " << c;
            }

    std::mt19937 rng(99);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    std::uniform_int_distribution<int> texAny(-1000, 1000);
    // These reach well past what the reference mapper could compute in 32 bits, so the pixels are
    // not compared here.
    const int spreads[] = {1000, 100000, 50000000};
    for (int spread : spreads) {
        std::uniform_int_distribution<int> coord(-spread, spread);
        for (int k = 0; k < 200; ++k) {
            Point2D p[3], t[3];
            for (int j = 0; j < 3; ++j) {
                p[j] = {coord(rng), coord(rng)};
                t[j] = {texAny(rng), texAny(rng)}; // even off the picture
            }
            polygon tri = triangle(p[0], p[1], p[2], t[0], t[1], t[2], fx->texbuf);
            fx->texpolygon(&tri, frame.pixels());
            ASSERT_TRUE(frame.guardsIntact()) << "spread " << spread << " triangle " << k;
        }
    }
    for (int k = 0; k < 300; ++k) {
        Point2D p[3], t[3];
        for (int j = 0; j < 3; ++j) {
            p[j] = {any(rng), any(rng)};
            // Here the texture points span the full int range as well, so their differences can
            // overflow just as the corners' can.
            t[j] = {any(rng), any(rng)};
        }
        polygon tri = triangle(p[0], p[1], p[2], t[0], t[1], t[2], fx->texbuf);
        fx->texpolygon(&tri, frame.pixels());
        ASSERT_TRUE(frame.guardsIntact()) << "full-range triangle " << k;
    }
}

// --- whole frames ----------------------------------------------------------------

// Draws one frame the way the driver does: into a cleared buffer.
void playFrame(eff3 &fx, GuardedFrame &f)
{
    f.clear();
    // play draws through this pointer, so it has to be set first.
    fx.pixels = f.pixels();
    fx.play();
}

TEST_F(CubeTest, GlideTurnsAt340And200)
{
    struct Step {
        int after; // frame just drawn
        int posz;
        int dir;
    };
    // Depth moves by 2 on even frames, beginning with frame 0. Frame 138 is the 69th move after
    // it, so the depth is -202 - 2 * 69 = -340 and the direction flips. Another 70 moves lead back
    // to -200 at frame 278, so one full glide takes 280 frames.
    const Step steps[] = {
        {0, -202, 1},    {1, -202, 1},   {2, -204, 1},   {137, -338, 1}, {138, -340, -1},
        {139, -340, -1}, {140, -338, -1}, {278, -200, 1}, {280, -202, 1}, {418, -340, -1},
        {558, -200, 1},
    };
    // Carries on from step to step: frames cannot be skipped, so each step plays what lies between
    // it and the one before.
    int f = 0;
    for (const Step &s : steps) {
        for (; f <= s.after; ++f)
            playFrame(*fx, frame);
        EXPECT_EQ(fx->obj.pos.z, s.posz) << "after frame " << s.after;
        EXPECT_EQ(fx->dir, s.dir) << "after frame " << s.after;
        EXPECT_EQ(fx->frame, s.after + 1);
    }
}

TEST_F(CubeTest, SpinsAboutViewAxisUntil400ThenTumblesWithLettering401To899)
{
    std::memset(fx->texbuf, 7, sizeof fx->texbuf);
    // One ink pixel at the top-left corner of each lettering rectangle.
    SheetOverride sheet(255, {{1, 38}, {159, 42}});
    struct Check {
        int frame;
        int ax, ay; // angle.x, angle.y after it
        bool lettering;
    };
    // From frame 401 on, x gains 2 and y gains 1 per frame. After frame 899 that is 499 frames:
    // 998 - 2 * 360 = 278 and 499 - 360 = 139. At frame 900 the lettering is gone but the tumbling
    // goes on.
    const Check checks[] = {
        {0, 0, 0, false},   {399, 0, 0, false}, {400, 0, 0, false}, {401, 2, 1, true},
        {402, 4, 2, true},  {899, 278, 139, true}, {900, 280, 140, false},
    };
    int f = 0;
    for (const Check &c : checks) {
        for (; f <= c.frame; ++f) {
            // Read before the frame is played, because play also moves the cube. The turned
            // corners still carry the depth they were drawn at.
            const int drawnAt = fx->obj.pos.z;
            playFrame(*fx, frame);
            if (f <= 400) {
                // Turning about the view axis only: corners keep their depths.
                for (int i = 1; i <= 8; ++i) {
                    const float dz = fx->obj.rvert[i].z - float(drawnAt);
                    ASSERT_TRUE(dz == 37.0f || dz == -40.0f) << "frame " << f << " vertex " << i << " dz " << dz;
                }
                // Two triangles make one face.
                ASSERT_EQ(fx->nvisible, 2) << "frame " << f << ": only the near face shows";
            }
        }
        EXPECT_EQ(fx->obj.angle.x, c.ax) << "after frame " << c.frame;
        EXPECT_EQ(fx->obj.angle.y, c.ay) << "after frame " << c.frame;
        // The view-axis angle grows by 3 per frame and is kept in 1 to 360: a full turn reads 360,
        // not 0. After frame 399 it is 1200 - 3 * 360 = 120.
        EXPECT_EQ(fx->obj.angle.z, (3 * (c.frame + 1)) % 360 == 0 ? 360 : (3 * (c.frame + 1)) % 360)
            << "after frame " << c.frame;
        // An ink pixel appears in the frame as 240. The comparison works both ways, so lettering
        // outside its frames fails too.
        EXPECT_EQ(frame.at(100, 20) == 240, c.lettering) << "name, frame " << c.frame;
        EXPECT_EQ(frame.at(140, 44) == 240, c.lettering) << "'comes', frame " << c.frame;
        // Nothing but the cube (texel 7), lettering and background.
        for (int i = 0; i < kW * kH; ++i) {
            const unsigned char px = frame.pixels()[i];
            ASSERT_TRUE(px == 0 || px == 7 || px == 240) << "frame " << c.frame << " byte " << i;
        }
    }
}

TEST_F(CubeTest, NearFaceShowsThePictureUprightAndWhole)
{
    // Texel value = its 16x16 cell: high nibble column, low nibble row.
    for (int v = 0; v < 128; ++v)
        for (int u = 0; u < 128; ++u)
            fx->texbuf[v * 128 + u] = static_cast<unsigned char>((u >> 4) << 4 | (v >> 4));
    playFrame(*fx, frame);
    // The near face is z = -40: vertex 8 (-41, 35) is its top-left corner as
    // seen from the eye, vertex 6 (35, -41) its bottom-right one.
    const Point2D tl = fx->obj.scr[8], br = fx->obj.scr[6];
    const Point2D tr = fx->obj.scr[7], bl = fx->obj.scr[5];
    // With the top-left corner above and to the left of the bottom-right one, the face is neither
    // mirrored nor upside down as a whole.
    ASSERT_LT(tl.x, br.x);
    ASSERT_LT(tl.y, br.y);
    // Sample the face at fractions (s, t) across and down, away from cell borders.
    for (int s = 1; s < 16; s += 2)
        for (int t = 1; t < 16; t += 2) {
            // Odd sixteenths fall in the middle of the eight cells: 5/16 is texel 40, halfway
            // through cell 2, which covers 32 to 47. Small rounding errors therefore cannot change
            // the result.
            const double fs = s / 16.0, ft = t / 16.0;
            // Blends the four projected corners, so the sample point follows the face even if it
            // is slightly turned.
            const double x = (1 - ft) * ((1 - fs) * tl.x + fs * tr.x) + ft * ((1 - fs) * bl.x + fs * br.x);
            const double y = (1 - ft) * ((1 - fs) * tl.y + fs * tr.y) + ft * ((1 - fs) * bl.y + fs * br.y);
            // For s = 5 and t = 3 the cell is column 2, row 1, so the value is 0x21.
            const int expect = (s / 2) << 4 | (t / 2);
            EXPECT_EQ(frame.at(int(x), int(y)), expect) << "at fraction " << s << "/16, " << t << "/16";
        }
}

// Runs the part through both episodes in which a corner reaches the eye
// plane; the triangles read from an exactly sized picture so that the
// sanitizer build catches any fetch outside it.
TEST_F(CubeTest, ThreeThousandFramesStayInsideFrameAndPicture)
{
    std::vector<unsigned char> picture(16384);
    fillRandom(picture.data(), 5);
    // The triangles are pointed away from texbuf, which lies inside the effect object, where a
    // fetch just past the end could go unnoticed.
    for (int i = 1; i <= fx->obj.npoly; ++i)
        fx->obj.poly[i].texmap = picture.data();
    float nearest[2] = {1e9f, 1e9f};
    for (int f = 0; f < 3000; ++f) {
        playFrame(*fx, frame);
        ASSERT_TRUE(frame.guardsIntact()) << "frame " << f;
        // The second episode comes 2520 frames after the first. That is the smallest common
        // multiple of the 280-frame glide and the 360 frames the slowest angle needs for a turn,
        // so depth and angles repeat together.
        const int episode = f >= 417 && f <= 426 ? 0 : f >= 2937 && f <= 2946 ? 1 : -1;
        if (episode >= 0)
            for (int i = 1; i <= 8; ++i)
                nearest[episode] = std::min(nearest[episode], fx->obj.rvert[i].z + float(fx->viewdist));
    }
    // Guards the test itself: if the motion changed and no corner came that close, the frames
    // above would no longer cover this case.
    EXPECT_LT(nearest[0], 0.0f) << "the first episode did not reach the eye plane";
    EXPECT_LT(nearest[1], 0.0f) << "the second episode did not reach the eye plane";
}

} // namespace
