/*
 * Runs the eff2 part against a guarded frame and checks its backdrop patterns, palette, two
 * solids, timed lettering and finished picture. The part carries its state from one play to the
 * next: the frame number picks the pulses and the lettering, and the pulses reshape the solids in
 * place. Expected values therefore depend on how many plays came before, and a test that needs a
 * later moment either plays up to it or sets the frame number first. The lettering sheet Vpismo is
 * shared by the whole program, so a test that changes it must put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "show/eff2.h"
#include "show/pictures.h"
#include "shaded_frame.h"

namespace {

// GoogleTest builds a new fixture for each test, so the frame number, pulse counter and shapes
// start afresh. SetUp must point the part at the guarded frame before the first play, or the pixel
// checks would read a frame that was not drawn into.
struct Shaded : testing::Test {
    std::unique_ptr<eff2> part = std::make_unique<eff2>();
    GuardedFrame frame;

    void SetUp() override { part->pixels = frame.data(); }
    void TearDown() override { EXPECT_TRUE(frame.guardsIntact()); }

    void play(int frames = 1)
    {
        for (int n = 0; n < frames; ++n)
            part->play();
    }
};

bool samePoint(const Point3D &a, const Point3D &b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Screen position by the plain projection formula, with no bound.
Point2D plainProjection(const Point3Df &r, int viewdist)
{
    // The eye is viewdist in front of z 0, and (160, 100) is the screen centre. With d = 256, a
    // point at x 50, y 20 lands on (210, 80); y is negated because rows count downwards. The cast
    // truncates after the centre is added. Callers must keep d well away from zero, since a result
    // too large for int is undefined.
    const float d = r.z + viewdist;
    return {static_cast<int>(r.x * 256.0 / d + 160.0), static_cast<int>(-r.y * 256.0 / d + 100.0)};
}

} // namespace

TEST_F(Shaded, BackdropPattern)
{
    struct Case {
        int x, y, value;
    };
    const Case cases[] = {
        {0, 0, 130}, {20, 0, 130}, {0, 20, 230}, {100, 100, 117}, {160, 100, 13}, {319, 198, 147},
    };
    for (const Case &c : cases)
        EXPECT_EQ(part->backdrop[c.y * 320 + c.x], c.value) << c.x << "," << c.y;
    for (int x = 0; x < 320; ++x) {
        EXPECT_EQ(part->backdrop[x], 130) << "row 0";
        EXPECT_EQ(part->backdrop[199 * 320 + x], 0) << "row 199 is not computed";
    }
    // Row 199 is left out because its zeros would fail the lower limit. The limits are 130 plus
    // and minus 120.
    const auto [lo, hi] = std::minmax_element(part->backdrop, part->backdrop + 199 * 320);
    EXPECT_GE(*lo, 10);
    EXPECT_LE(*hi, 250);
}

TEST_F(Shaded, OtherBackdropPatterns)
{
    struct Case {
        int pattern, x, y, value;
    };
    // The wave is scaled by 120 and truncated before 130 is added. For -0.532 that is -63.8, cut
    // to -63, giving 67; truncating after the addition would give 66.
    const Case cases[] = {
        {1, 0, 0, 197},   // cos(sqrt 200 * sin(sqrt 320)) = 0.563
        {1, 319, 100, 67}, // cos(10 sin 1) = -0.532: -63.8 truncates toward zero
        {2, 0, 0, 130},   // sin 0
        {2, 1, 1, 230},   // sin(1 * cos(1/30)) = 0.841
        {3, 0, 50, 250},  // cos 0
        {3, 2, 4, 194},   // cos(0.125 * 8) = 0.540
        {4, 0, 15, 249},  // sin 1.5 * cos 0
    };
    for (const Case &c : cases) {
        part->fractik(c.pattern);
        EXPECT_EQ(part->backdrop[c.y * 320 + c.x], c.value) << "pattern " << c.pattern;
    }
    // The buffer still holds pattern 4 here. Pattern number 6 must draw nothing, so all 64000
    // bytes have to stay as they are.
    std::vector<unsigned char> before(part->backdrop, part->backdrop + 64000);
    part->fractik(6);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), part->backdrop));
}

TEST_F(Shaded, Palette)
{
    part->genpal();
    const uint32_t *p = part->getpal()->data();
    EXPECT_EQ(p[0], 0x000000u);
    EXPECT_EQ(p[1], 0xFFFFFFu);
    EXPECT_EQ(p[2], (123u << 16) | (126u << 8) | 125u);
    EXPECT_EQ(p[228], (255u << 16) | (42u << 8) | 183u);
    EXPECT_EQ(p[255], (236u << 16) | (71u << 8) | 225u);
    unsigned maxg = 0;
    // Entries 0 and 1 are the fixed black and white. White's green of 255 would hide the ramp's
    // own peak, so the search starts at 2.
    for (int i = 2; i < 256; ++i)
        maxg = std::max(maxg, (p[i] >> 8) & 0xFF);
    EXPECT_EQ(maxg, 126u);
}

TEST_F(Shaded, ShapesAreWoundOutward)
{
    struct Case {
        const object3D *o;
        int nvert, npoly;
        Point3D centre, rotspeed, pos;
    };
    const Case cases[] = {
        {&part->obj, 14, 24, {0, 0, 0}, {1, 1, 1}, {0, 0, -270}},
        {&part->star, 26, 48, {24, 46, 54}, {2, 2, 2}, {0, 20, 0}},
    };
    for (const Case &c : cases) {
        const object3D &o = *c.o;
        ASSERT_EQ(o.nvert, c.nvert);
        ASSERT_EQ(o.npoly, c.npoly);
        EXPECT_TRUE(samePoint(o.rotspeed, c.rotspeed));
        EXPECT_TRUE(samePoint(o.pos, c.pos));
        // Vertices are numbered from 1, so slot 0 stays unused and the count below skips it.
        std::vector<int> uses(o.nvert + 1);
        for (int i = 1; i <= o.npoly; ++i) {
            const Point3D &a = o.vert[o.poly[i].v[1]];
            const Point3D &b = o.vert[o.poly[i].v[2]];
            const Point3D &d = o.vert[o.poly[i].v[3]];
            float nx, ny, nz;
            part->calcnormals(const_cast<object3D *>(&o), i, &nx, &ny, &nz);
            // The sum of the corners minus three times the centre is three times the vector from
            // the centre to the triangle's middle, which keeps the arithmetic in integers. A
            // positive dot product with the normal means the face looks away from the centre. The
            // star needs its own centre because it is not built around the origin.
            const int cx = a.x + b.x + d.x - 3 * c.centre.x;
            const int cy = a.y + b.y + d.y - 3 * c.centre.y;
            const int cz = a.z + b.z + d.z - 3 * c.centre.z;
            EXPECT_GT(nx * cx + ny * cy + nz * cz, 0.0f) << "triangle " << i << " of " << c.nvert;
            for (int k = 1; k <= 3; ++k)
                ++uses[o.poly[i].v[k]];
        }
        EXPECT_EQ(std::count(uses.begin() + 1, uses.end(), 0), 0);
    }
}

TEST_F(Shaded, FirstPulse)
{
    play();
    const object3D &s = part->star;
    struct Case {
        int vertex;
        Point3D at;
    };
    // The first play is frame 0, which already pulses. Opposite tips stay balanced about the
    // star's centre: vertices 13 and 10 end at y 103 and -11, both 57 from 46.
    const Case cases[] = {
        {13, {24, 103, 54}}, {11, {80, 46, 54}}, {9, {24, 46, 109}}, {1, {-4, 18, 81}},
        {12, {24, 46, -1}}, {14, {-32, 46, 54}}, {10, {24, -11, 54}},
        {15, {-31, 46, 108}}, // edge spike: x -1, z unchanged
    };
    for (const Case &c : cases)
        EXPECT_TRUE(samePoint(s.vert[c.vertex], c.at))
            << "star vertex " << c.vertex << ": " << s.vert[c.vertex].x << ","
            << s.vert[c.vertex].y << "," << s.vert[c.vertex].z;
    EXPECT_EQ(s.pos.z, -1);
    EXPECT_EQ(part->obj.vert[1].y, 31);
    EXPECT_EQ(part->obj.vert[4].x, -31);
    EXPECT_TRUE(samePoint(part->obj.vert[2], {-20, 20, 20})); // corners stay
    EXPECT_EQ(part->counter, 1);
    EXPECT_EQ(part->frame, 1);

    play(29); // frames 1..29: no pulse
    EXPECT_EQ(part->obj.vert[1].y, 31);
    play();   // frame 30
    EXPECT_EQ(part->obj.vert[1].y, 32);
}

// A whole breathing cycle: out for 40 pulses, back for 40, and home again.
// Every frame the projection matches the plain formula: the solids never
// come near the eye plane.
TEST_F(Shaded, BreathingCycle)
{
    object3D startObj = part->obj;
    object3D startStar = part->star;
    // Pulses fall on frames 0, 30, 60 and so on, so 2400 frames hold 80 of them, the last on frame
    // 2370.
    for (int f = 0; f < 2400; ++f) {
        play();
        for (const object3D *o : {&part->obj, &part->star})
            for (int i = 1; i <= o->nvert; ++i) {
                const Point2D plain = plainProjection(o->rvert[i], part->viewdist);
                ASSERT_EQ(o->scr[i].x, plain.x) << "frame " << f;
                ASSERT_EQ(o->scr[i].y, plain.y) << "frame " << f;
            }
        // Frame 1170 is 39 * 30, the 40th pulse: vertex 1 has gone from 30 to 70, and the same
        // pulse turns the direction round and resets the counter. Frame 1200 is then the first
        // step back.
        if (f == 1170) {
            EXPECT_EQ(part->obj.vert[1].y, 70);
            EXPECT_EQ(part->obj.vert[12].z, -70);
            EXPECT_EQ(part->star.pos.z, -40);
            EXPECT_EQ(part->dir, -1);
            EXPECT_EQ(part->counter, 0);
        }
        if (f == 1200) {
            EXPECT_EQ(part->obj.vert[1].y, 69);
            EXPECT_EQ(part->star.pos.z, -39);
            EXPECT_EQ(part->counter, 1);
        }
    }
    EXPECT_EQ(part->dir, 1);
    EXPECT_EQ(part->counter, 0);
    EXPECT_EQ(part->star.pos.z, 0);
    for (int i = 1; i <= startObj.nvert; ++i)
        EXPECT_TRUE(samePoint(part->obj.vert[i], startObj.vert[i])) << "obj " << i;
    for (int i = 1; i <= startStar.nvert; ++i)
        EXPECT_TRUE(samePoint(part->star.vert[i], startStar.vert[i])) << "star " << i;
}

TEST_F(Shaded, LetteringWindows)
{
    // A sheet that is ink everywhere: each window shows as a solid block.
    std::vector<unsigned char> saved(Vpismo, Vpismo + 64000);
    // Ink is byte 0 on the sheet and comes out as colour 1 on the screen. Backdrop rows above the
    // last hold 10 or more, so a hidden window cannot pass for a solid block. Keep the checks up
    // to the restoring copy non-fatal: an ASSERT would return early and leave the sheet blanked
    // for later tests.
    std::memset(Vpismo, 0, 64000);
    struct Window {
        int dx, dy, w, h;
    };
    const Window some{220, 20, 48, 14}, d3{235, 44, 25, 14}, stuff{220, 64, 44, 14};
    auto shown = [&](const Window &w) {
        for (int y = w.dy; y < w.dy + w.h; ++y)
            for (int x = w.dx; x < w.dx + w.w; ++x)
                if (frame.at(x, y) != 1)
                    return false;
        return true;
    };
    struct Case {
        int frame;
        bool some, d3, stuff;
    };
    // The frames sit on both sides of each switch: 200 is still empty and 201 shows the first
    // window, while 1499 shows all three and 1500 none.
    const Case cases[] = {
        {0, false, false, false},   {200, false, false, false}, {201, true, false, false},
        {500, true, false, false},  {501, true, true, false},   {800, true, true, false},
        {801, true, true, true},    {1499, true, true, true},   {1500, false, false, false},
    };
    for (const Case &c : cases) {
        part->frame = c.frame;
        play();
        EXPECT_EQ(shown(some), c.some) << "frame " << c.frame;
        EXPECT_EQ(shown(d3), c.d3) << "frame " << c.frame;
        EXPECT_EQ(shown(stuff), c.stuff) << "frame " << c.frame;
    }
    std::memcpy(Vpismo, saved.data(), 64000);
}

TEST_F(Shaded, FrameShowsBackdropAndBothSolids)
{
    play();
    int backdrop = 0, solids = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const int v = frame.at(x, y);
            // A solid's pixel that happens to match the backdrop beneath it is counted as
            // backdrop, so the solids' count can only be too low. No lettering is up on frame 0,
            // so any differing pixel must lie in the shading range of 60 to 220.
            if (v == part->backdrop[y * 320 + x])
                ++backdrop;
            else {
                ++solids;
                EXPECT_GE(v, 60);
                EXPECT_LE(v, 220);
            }
        }
    EXPECT_GT(solids, 1000);
    EXPECT_GT(backdrop, 40000);
    int brightest = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (frame.at(x, y) != part->backdrop[y * 320 + x])
                brightest = std::max<int>(brightest, frame.at(x, y));
    EXPECT_GT(brightest, 200); // some face turns to the light
}
