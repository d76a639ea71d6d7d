#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "show/eff4.h"
#include "effect_fixture.h"
#include "show/pictures.h"

namespace {

constexpr int W = 320;

// The plasma part drawing into a frame buffer of its own.
struct Plasma : EffectFrame<eff4> {
    void setPhases(int p1, int p2, int p3, int p4)
    {
        e->phase1 = p1;
        e->phase2 = p2;
        e->phase3 = p3;
        e->phase4 = p4;
    }
};

} // namespace

TEST_F(Plasma, PaletteRampsTruncateTowardZero)
{
    e->genpal();
    const uint32_t *p = e->palette.data();
    const struct {
        int index;
        uint32_t colour;
    } cases[] = {
        {0, 0x000000},   {63, 0x292929},  {64, 0x292929},  {121, 0x717175},
        {127, 0x79797D}, {128, 0x79797D}, {129, 0x79797F}, // -36/63 is 0, not -1
        {191, 0x5557FF}, {192, 0x5557FF}, {193, 0x5456FB}, // -85/63 is -1, not -2
        {255, 0x000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(p[c.index], c.colour) << "entry " << c.index;
}

TEST_F(Plasma, TableFallsToZeroInTheMiddle)
{
    const struct {
        int k, value;
    } cases[] = {{0, 79}, {1, 79}, {64, 56}, {126, 1}, {127, 0}, {128, 0},
                 {129, 0}, {130, 1}, {192, 56}, {255, 79}};
    for (const auto &c : cases)
        EXPECT_EQ(e->plasmatab[c.k], c.value) << "entry " << c.k;
    EXPECT_EQ(*std::max_element(e->plasmatab, e->plasmatab + 256), 79);
}

TEST_F(Plasma, FirstFrameStepsPhasesAndSpeed)
{
    playFrame();
    EXPECT_EQ(e->phase1, -2);
    EXPECT_EQ(e->phase2, -5);
    EXPECT_EQ(e->phase3, 3);
    EXPECT_EQ(e->phase4, -15);
    EXPECT_EQ(e->speed, -4);
    EXPECT_EQ(e->counter, 1);
    EXPECT_EQ(e->speedstep, 1);
    EXPECT_EQ(e->frame, 1);
}

// Pixel (0, 0) sums the entries at the four phases; each case gives those
// four distinct entries their values.
TEST_F(Plasma, SumsWrapAndTwoFiftyFiveIsBlack)
{
    const struct {
        int terms[4];
        int expect;
    } cases[] = {
        {{79, 79, 79, 17}, 254},
        {{79, 79, 79, 18}, 0}, // 255 is drawn as 0
        {{64, 64, 64, 64}, 0}, // 256 wraps to 0
        {{79, 79, 79, 79}, 60},
    };
    const int phases[4] = {10, 50, 100, 150};
    for (const auto &c : cases) {
        std::fill(e->plasmatab, e->plasmatab + 256, 0);
        for (int i = 0; i < 4; ++i)
            e->plasmatab[phases[i]] = c.terms[i];
        setPhases(phases[0], phases[1], phases[2], phases[3]);
        e->plasmatic();
        EXPECT_EQ(at(0, 0), c.expect) << "sum " << c.terms[0] + c.terms[1] + c.terms[2] + c.terms[3];
    }
}

// Marker entries at 254, 255, 0 and 1 show which entry each pixel read.
TEST_F(Plasma, NegativePhasesIndexFromTheTop)
{
    std::fill(e->plasmatab, e->plasmatab + 256, 0);
    e->plasmatab[254] = 7;
    e->plasmatab[255] = 9;
    e->plasmatab[0] = 11;
    e->plasmatab[1] = 13;
    const struct {
        const char *what;
        int phases[4];
        int x, y, expect;
    } cases[] = {
        {"phase1 -2 reads 254", {-2, 100, 100, 100}, 0, 0, 7},
        {"phase1 -2 reads 255 one column on", {-2, 100, 100, 100}, 1, 0, 9},
        {"phase1 -2 reads 0 two columns on", {-2, 100, 100, 100}, 2, 0, 11},
        {"phase1 -256 reads 0", {-256, 100, 100, 100}, 0, 0, 11},
        {"phase2 -1 reads 255", {100, -1, 100, 100}, 0, 0, 9},
        {"phase3 -2 steps two entries per row", {100, 100, -2, 50}, 0, 1, 11},
        {"phase4 -1 steps one entry per row", {100, 100, 50, -1}, 0, 2, 13},
        {"the horizontal terms restart every row", {-2, 100, 100, 100}, 0, 3, 7},
    };
    for (const auto &c : cases) {
        setPhases(c.phases[0], c.phases[1], c.phases[2], c.phases[3]);
        e->plasmatic();
        EXPECT_EQ(at(c.x, c.y), c.expect) << c.what;
    }
}

// speedstep turns round after frames 180, 380, 580, ...
TEST_F(Plasma, SpeedCycleTurnsEveryTwoHundredFrames)
{
    int lastStep = e->speedstep;
    std::vector<int> flips;
    for (int f = 0; f <= 800; ++f) {
        e->advance(f);
        ASSERT_TRUE(e->speed >= -5 && e->speed <= 5) << "frame " << f << " speed " << e->speed;
        if (e->speedstep != lastStep)
            flips.push_back(f);
        lastStep = e->speedstep;
        if (f == 180) {
            EXPECT_EQ(e->speed, 5);
        }
        if (f == 380) {
            EXPECT_EQ(e->speed, -5);
        }
    }
    EXPECT_EQ(flips, (std::vector<int>{180, 380, 580, 780}));
}

// The phases keep the low 8 bits of their unbounded sums and never leave a
// byte's range, however long the part runs.
TEST_F(Plasma, PhasesStayBoundedOverMillionsOfFrames)
{
    int64_t sums[4] = {0, 0, 0, 0};
    for (int f = 0; f < 5'000'000; ++f) {
        const int speed = e->speed;
        sums[0] += 3 + speed;
        sums[1] += -5;
        sums[2] += 3;
        sums[3] += 3 * speed;
        e->advance(f);
        const int phases[4] = {e->phase1, e->phase2, e->phase3, e->phase4};
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(phases[i] >= -128 && phases[i] <= 127) << "frame " << f;
            ASSERT_EQ(phases[i] & 255, int(sums[i] & 255)) << "frame " << f << " phase " << i + 1;
        }
    }
}

// With the sheet all ink, a window shows as a solid block in colour 128.
TEST_F(Plasma, LetteringFollowsItsFrameRanges)
{
    SheetOverride allInk(0);
    const struct {
        int f;
        const char *shown; // one mark per window: 'x' solid, '.' not
    } cases[] = {
        // Windows 2 and 3 (counting from 0) lie inside windows 4 and 1, so
        // they read as solid whenever those are shown.
        {100, "........."}, {101, "x........"}, {210, "x........"}, {211, "xxxx....."},
        {549, "xxxx....."}, {550, "x........"}, {551, "x.xxxxx.."}, {789, "x.xxxxx.."},
        {790, "........."}, {791, ".......xx"}, {100000, ".......xx"},
    };
    for (const auto &c : cases) {
        e->frame = c.f;
        playFrame();
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(solid(eff4::lettering[i], 128), c.shown[i] == 'x') << "frame " << c.f << " window " << i;
    }
}

// The star is set up after its shape, so the part's placement wins.
TEST_F(Plasma, StarStartsPlacedAndSpinning)
{
    const object3D &s = e->star;
    EXPECT_EQ(s.nvert, 26);
    EXPECT_EQ(s.npoly, 48);
    EXPECT_EQ((std::vector<int>{s.pos.x, s.pos.y, s.pos.z}), (std::vector<int>{0, 20, -270}));
    EXPECT_EQ((std::vector<int>{s.rotspeed.x, s.rotspeed.y, s.rotspeed.z}), (std::vector<int>{3, 3, 3}));
    EXPECT_EQ((std::vector<int>{s.angle.x, s.angle.y, s.angle.z}), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(e->viewdist, 400);
    EXPECT_EQ(e->sintab[90], 1.0f) << "the sine tables are filled";
}

// Same vertices as the shaded pipeline's rotation; the lighting normals are
// left as they were.
TEST_F(Plasma, RotationMatchesThePipelineWithoutNormals)
{
    auto reference = std::make_unique<object3D>(e->star);
    auto mine = std::make_unique<object3D>(e->star);
    for (int i = 1; i <= mine->nvert; ++i)
        mine->rlnorm[i] = {-7.0f, 8.0f, -9.0f};
    const int angles[][3] = {{0, 0, 0}, {3, 3, 3}, {90, 180, 270}, {360, 45, 17}, {123, 301, 359}};
    for (const auto &a : angles) {
        reference->angle = mine->angle = {a[0], a[1], a[2]};
        e->Gzxyrout(reference.get());
        e->zxyrout(mine.get());
        for (int i = 1; i <= mine->nvert; ++i) {
            EXPECT_EQ(mine->rvert[i].x, reference->rvert[i].x) << "vertex " << i;
            EXPECT_EQ(mine->rvert[i].y, reference->rvert[i].y) << "vertex " << i;
            EXPECT_EQ(mine->rvert[i].z, reference->rvert[i].z) << "vertex " << i;
            EXPECT_EQ(mine->rlnorm[i].z, -9.0f) << "vertex " << i;
        }
    }
}

// The star turns through 120 orientations; in none of them does a vertex
// come nearer than 46 units to the eye plane.
TEST_F(Plasma, StarStaysInFrontOfTheEye)
{
    auto s = std::make_unique<object3D>(e->star);
    float nearest = 1e9f;
    for (int f = 0; f < 120; ++f) {
        e->uppgradeobject(s.get());
        e->zxyrout(s.get());
        for (int i = 1; i <= s->nvert; ++i)
            nearest = std::min(nearest, s->rvert[i].z + float(e->viewdist));
    }
    EXPECT_GE(nearest, 46.0f);
    EXPECT_EQ(s->angle.x, 360) << "the motion repeats after 120 frames";
}

// The frame is the plasma with the star's edges drawn over it in colour 121.
TEST_F(Plasma, WireframeStarLiesOverThePlasma)
{
    for (int f = 0; f < 37; ++f)
        playFrame();
    const int phases[4] = {e->phase1, e->phase2, e->phase3, e->phase4};
    const int speed = e->speed;
    playFrame();
    const std::vector<unsigned char> frame = buf;

    auto plasmaOnly = std::make_unique<eff4>();
    plasmaOnly->pixels = buf.data();
    plasmaOnly->phase1 = phases[0] + 3 + speed;
    plasmaOnly->phase2 = phases[1] - 5;
    plasmaOnly->phase3 = phases[2] + 3;
    plasmaOnly->phase4 = phases[3] + 3 * speed;
    plasmaOnly->plasmatic();

    int edges = 0;
    for (int i = 0; i < 64000; ++i)
        if (frame[i] != buf[i]) {
            ASSERT_EQ(frame[i], 121) << "pixel " << i % W << "," << i / W;
            ++edges;
        }
    EXPECT_GT(edges, 200);
}
