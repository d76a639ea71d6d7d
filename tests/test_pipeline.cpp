/*
 * Runs the stages of the 3D object pipeline one at a time: angle step, rotation, projection,
 * facing and shading, depth sort, and normals. A test writes a stage's input straight into the
 * object's arrays (rvert for perspektive, scr for Greadin, sortlist for QUICKSORT), so a failure
 * points at that stage and not at an earlier one. Vertices, triangles and corners count from 1.
 * Each test builds a fresh host and may rely on what its construction leaves behind: filled sine
 * tables, a faceted cube with its normals, and the light.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "show/eff2.h"

namespace {

// The effect is large (two objects of 2000-entry arrays): keep it on the heap.
std::unique_ptr<eff2> makeHost()
{
    return std::make_unique<eff2>();
}

// One triangle over three vertices whose view-space and screen positions the
// test sets directly.
void oneTriangle(object3D &o)
{
    // Lowering both counts makes the stages skip the rest of the cube that construction left in
    // the arrays.
    o.nvert = 3;
    o.npoly = 1;
    o.poly[1].v[1] = 1;
    o.poly[1].v[2] = 2;
    o.poly[1].v[3] = 3;
}

} // namespace

TEST(Pipeline, AngleUpdateWrapsOnceEachWay)
{
    struct Case {
        int angle, speed, expect;
    };
    // Angles live in 0..360 with both ends allowed: 350 + 15 = 365 becomes 5 and 2 - 7 = -5
    // becomes 355, but 358 + 2 stays 360. The sine and cosine tables therefore need an entry 360.
    const Case cases[] = {
        {350, 15, 5}, {2, -7, 355}, {358, 2, 360}, {0, 0, 0}, {360, 0, 360}, {0, -360, 0},
    };
    auto host = makeHost();
    object3D &o = host->obj;
    for (const Case &c : cases) {
        o.angle = {c.angle, c.angle, c.angle};
        o.rotspeed = {c.speed, 0, -c.speed};
        host->uppgradeobject(&o);
        EXPECT_EQ(o.angle.x, c.expect) << c.angle << " + " << c.speed;
        EXPECT_EQ(o.angle.y, c.angle);
    }
}

// The pi behind the tables is about 7.3e-5 too small. Sine of 180 shows that whole error, cosine
// of 90 half of it, cosine of 270 one and a half times and sine of 360 twice. At the peaks the
// error is squared and vanishes in a float, so those entries compare exactly.
TEST(Pipeline, TablesUseTheShortPi)
{
    auto host = makeHost();
    EXPECT_EQ(host->sintab[90], 1.0f);
    EXPECT_EQ(host->costab[180], -1.0f);
    EXPECT_EQ(host->costab[360], 1.0f);
    EXPECT_NEAR(host->sintab[180], 7.3e-5, 1e-6);
    EXPECT_NEAR(host->costab[90], 3.7e-5, 1e-6);
    EXPECT_NEAR(host->costab[270], -1.1e-4, 1e-6);
    EXPECT_NEAR(host->sintab[360], -1.46e-4, 1e-6);
    EXPECT_EQ(host->sintab[0], 0.0f);
}

TEST(Pipeline, RotationTurnsAboutZThenPlacesAtPos)
{
    auto host = makeHost();
    object3D &o = host->obj;
    o.nvert = 1;
    o.vert[1] = {10, 0, 0};
    o.lnorm[1] = {0, 0, -160};
    o.pos = {1, 2, 3};
    o.angle = {0, 0, 90};
    host->Gzxyrout(&o);
    // x' = x cos c + y sin c, y' = -x sin c + y cos c.
    EXPECT_NEAR(o.rvert[1].x, 1.0f, 1e-3);
    EXPECT_EQ(o.rvert[1].y, -8.0f);
    EXPECT_EQ(o.rvert[1].z, 3.0f);
    // Lighting normals are directions, so they turn but are not moved by pos; adding it would give
    // -157 here.
    EXPECT_EQ(o.rlnorm[1].z, -160.0f);

    o.angle = {90, 0, 0}; // y''' = y' cos a + z'' sin a: the lighting normal turns toward -y
    host->Gzxyrout(&o);
    EXPECT_EQ(o.rlnorm[1].y, -160.0f);
    // Rotation starts again from vert, not from the last rvert: 10 + 1 = 11, where turning the
    // earlier result would give about 2.
    EXPECT_NEAR(o.rvert[1].x, 11.0f, 1e-6);
}

TEST(Pipeline, Projection)
{
    auto host = makeHost();
    object3D &o = host->obj;
    const float d = 100.0f + 400.0f;
    struct Case {
        const char *what;
        Point3Df v;
        int x, y;
    };
    // The eye sits 400 behind the origin, so x is 160 + 256 * x / (z + 400), and y is subtracted
    // from 100 because rows grow downward. Truncation comes after the centre is added: 160 - 0.5 =
    // 159.5 gives 159. At z = -405 the divisor is -5, so 10 lands at 160 - 512.
    const Case cases[] = {
        {"origin to the centre", {0, 0, 0}, 160, 100},
        {"half a pixel left truncates toward zero", {-0.5f * d / 256, 0, 100}, 159, 100},
        {"half a pixel up", {0, 0.5f * d / 256, 100}, 160, 99},
        {"behind the eye plane mirrors", {10, 20, -405}, 160 - 512, 100 + 1024},
        {"far right", {1000, 0, 0}, 800, 100},
    };
    o.nvert = 5;
    for (int i = 0; i < 5; ++i)
        o.rvert[i + 1] = cases[i].v;
    host->perspektive(&o);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(o.scr[i + 1].x, cases[i].x) << cases[i].what;
        EXPECT_EQ(o.scr[i + 1].y, cases[i].y) << cases[i].what;
    }
}

TEST(Pipeline, ProjectionAtTheEyePlaneStaysBounded)
{
    auto host = makeHost();
    object3D &o = host->obj;
    const Point3Df at[] = {
        {10, -3, -400}, {0, 0, -400}, {-7, 2, -399.9999f}, {3e30f, -3e30f, 0},
        {1, 1, -400.00003f}, {-1e-3f, 1e-3f, -400},
    };
    o.nvert = 6;
    for (int i = 0; i < 6; ++i)
        o.rvert[i + 1] = at[i];
    // Infinity, NaN and floats beyond the int range have no defined conversion to int, so the
    // limit of 16000 either side of the centre has to be applied while the values are still
    // floats.
    host->perspektive(&o);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_LE(std::abs(o.scr[i].x - 160), 16000) << i;
        EXPECT_LE(std::abs(o.scr[i].y - 100), 16000) << i;
    }
    EXPECT_EQ(o.scr[1].x, 160 + 16000); // 10 / +0 is +infinity, held at the bound
    EXPECT_EQ(o.scr[1].y, 100 + 16000);
    EXPECT_EQ(o.scr[2].x, 160); // 0 / 0: the eye itself
    EXPECT_EQ(o.scr[2].y, 100);
}

TEST(Pipeline, FacingTestKeepsClockwiseTriangles)
{
    struct Case {
        const char *what;
        Point2D a, b, c;
        int state;
    };
    // With y downward, the first case has cross product 40 * 40 = 1600, and a positive one means
    // visible, state 2. Zero area counts as hidden. The huge cases have sides of 32000, whose
    // product 1024000000 still fits 32 bits.
    const Case cases[] = {
        {"clockwise on screen", {10, 10}, {50, 10}, {10, 50}, 2},
        {"counter-clockwise", {10, 10}, {10, 50}, {50, 10}, 1},
        {"corners on one line", {0, 0}, {10, 10}, {20, 20}, 1},
        {"corners on one pixel", {7, 7}, {7, 7}, {7, 7}, 1},
        // Corners at the far ends of the range a projection can give.
        {"huge clockwise", {-15840, -15900}, {16160, -15900}, {-15840, 16100}, 2},
        {"huge counter-clockwise", {-15840, -15900}, {-15840, 16100}, {16160, -15900}, 1},
    };
    auto host = makeHost();
    object3D &o = host->obj;
    oneTriangle(o);
    o.rvert[1] = {0, 0, 3};
    o.rvert[2] = {0, 0, 4};
    o.rvert[3] = {0, 0, 9};
    for (const Case &c : cases) {
        o.scr[1] = c.a;
        o.scr[2] = c.b;
        o.scr[3] = c.c;
        // An impossible depth, so that a value left from the previous case cannot pass for a fresh
        // one.
        o.poly[1].z = -99;
        host->Greadin(&o);
        EXPECT_EQ(o.poly[1].state, c.state) << c.what;
        // The host is reused across cases, so this also shows that the count restarts on each
        // call.
        EXPECT_EQ(host->nvisible, c.state == 2 ? 1 : 0) << c.what;
        // Corners and depth are current whether drawn or not.
        EXPECT_EQ(o.poly[1].p[2].x, c.b.x) << c.what;
        EXPECT_EQ(o.poly[1].p[3].y, c.c.y) << c.what;
        EXPECT_EQ(o.poly[1].z, 5) << c.what; // trunc(16 / 3)
    }
    EXPECT_EQ(o.sortlist[1].poly, 1);
    EXPECT_EQ(o.sortlist[1].z, 5);
}

TEST(Pipeline, ShadesFollowTheAngleToTheLight)
{
    struct Case {
        Point3Df normal;
        int shade;
    };
    // The shade is 60 plus the dot product of normal and light direction, held to 60..220 and
    // truncated: 113.2 + 60 gives 173, 300 is cut to 220, and normals facing away stay at 60.
    const Case cases[] = {
        {{0, 0, -160}, 220}, {{0, 0, 160}, 60}, {{160, 0, 0}, 60},
        {{0, -113.2f, -113.2f}, 173}, {{0, 0, -300}, 220}, {{0, 0, -0.9f}, 60},
    };
    auto host = makeHost();
    object3D &o = host->obj;
    oneTriangle(o);
    // These corners run clockwise, so the triangle passes the facing test.
    o.scr[1] = {10, 10};
    o.scr[2] = {50, 10};
    o.scr[3] = {10, 50};
    ASSERT_EQ(host->lightdir.z, -1.0f);
    for (const Case &c : cases) {
        o.rlnorm[1] = o.rlnorm[2] = o.rlnorm[3] = c.normal;
        host->Greadin(&o);
        for (int k = 1; k <= 3; ++k)
            EXPECT_EQ(o.vcolor[k], c.shade) << c.normal.x << "," << c.normal.y << "," << c.normal.z;
    }
}

TEST(Pipeline, DepthSortOrders)
{
    struct Case {
        const char *what;
        std::vector<int> keys;
        std::vector<int> order; // triangle numbers after sorting
    };
    // Keys sort ascending, but the sort is not stable: three equal keys come out as 2, 1, 3. The
    // exact order of ties is pinned, so another partition scheme would fail here even if it sorted
    // correctly.
    const Case cases[] = {
        {"mixed keys", {5, 3, 5, 1}, {4, 2, 1, 3}},
        {"equal keys", {7, 7, 7}, {2, 1, 3}},
        {"one entry", {4}, {1}},
        {"descending", {9, 8, 7, 6, 5}, {5, 4, 3, 2, 1}},
    };
    auto host = makeHost();
    object3D &o = host->obj;
    for (const Case &c : cases) {
        const int n = static_cast<int>(c.keys.size());
        for (int i = 1; i <= n; ++i)
            o.sortlist[i] = {i, c.keys[i - 1]};
        host->QUICKSORT(1, n, &o);
        std::vector<int> got;
        for (int i = 1; i <= n; ++i)
            got.push_back(o.sortlist[i].poly);
        EXPECT_EQ(got, c.order) << c.what;
    }
}

TEST(Pipeline, EmptySortTouchesNothing)
{
    auto host = makeHost();
    object3D &o = host->obj;
    // The keys are out of order on purpose: a sort that ignored the empty range 1..0 would swap
    // them.
    o.sortlist[1] = {1, -5};
    o.sortlist[2] = {2, -9};
    host->QUICKSORT(1, 0, &o);
    EXPECT_EQ(o.sortlist[1].poly, 1);
    EXPECT_EQ(o.sortlist[2].poly, 2);
}

TEST(Pipeline, NormalsAverageTheFacesAroundAVertex)
{
    auto host = makeHost();
    object3D &o = host->obj;
    float x, y, z;
    // The edges from vertex 1 are (-20,-10,20) and (20,-10,20); their cross product is
    // (0,800,400), returned without being normalised.
    host->calcnormals(&o, 1, &x, &y, &z); // faceted cube: 1 (0,30,0), 2 (-20,20,20), 3 (20,20,20)
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 800.0f);
    EXPECT_EQ(z, 400.0f);

    // Apex 1 points straight up; its lighting normal is 160 long.
    EXPECT_EQ(o.vnorm[1].x, 0.0f);
    EXPECT_EQ(o.vnorm[1].y, 1.0f);
    EXPECT_EQ(o.vnorm[1].z, 0.0f);
    EXPECT_EQ(o.lnorm[1].y, 160.0f);
    EXPECT_EQ(o.vnorm[12].z, -1.0f);
    EXPECT_FLOAT_EQ(o.vnorm[2].x, -1.0f / std::sqrt(3.0f));
}

TEST(Pipeline, VertexInNoTriangleKeepsItsNormals)
{
    auto host = makeHost();
    object3D &o = host->obj;
    // No triangle names vertex 15, so there are no faces to average. The marker values below must
    // survive, and the message on stdout is part of the expected behaviour.
    o.nvert = 15; // one vertex more than the faceted cube uses
    o.vert[15] = {5, 5, 5};
    o.vnorm[15] = {1, 2, 3};
    o.lnorm[15] = {4, 5, 6};
    Point3D light{0, 0, -2};
    testing::internal::CaptureStdout();
    host->Ginitnorm(&o, &light, &host->lightdir);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "chyba ve vypoctu pseudonormal\n");
    EXPECT_EQ(o.vnorm[15].z, 3.0f);
    EXPECT_EQ(o.lnorm[15].x, 4.0f);
    EXPECT_EQ(o.lnorm[1].y, 80.0f); // 160 / |light|
    EXPECT_EQ(host->lightdir.z, -1.0f);
}

TEST(Pipeline, DegenerateTriangleGivesTheDarkestShade)
{
    auto host = makeHost();
    object3D &o = host->obj;
    oneTriangle(o);
    // Coinciding corners give a zero cross product, which has no direction to normalise. The
    // normals must come out as zero rather than NaN; a zero dot product then shades at 60.
    o.vert[1] = o.vert[2] = o.vert[3] = {1, 2, 3};
    host->Ginitnorm(&o, &host->light, &host->lightdir);
    EXPECT_EQ(o.vnorm[1].x, 0.0f);
    EXPECT_EQ(o.lnorm[1].z, 0.0f);
}
