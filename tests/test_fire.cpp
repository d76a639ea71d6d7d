#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "show/eff1.h"
#include "show/part_alone.h"
#include "show/embedded.h"
#include "effect_fixture.h"
#include "show/pictures.h"

namespace {

constexpr int W = 320;

using Fire = EffectFrame<eff1>;

bool spriteIsBlank()
{
    return std::all_of(texture, texture + 80 * 60, [](unsigned char b) { return b == 0; });
}

} // namespace

TEST_F(Fire, PaletteEntries)
{
    e->genpal();
    const uint32_t *p = e->palette.data();
    const struct {
        int index;
        uint32_t colour;
    } cases[] = {
        {0, 0x000000},  {1, 0x00000C},  {2, 0x000018},  {21, 0x0000FC}, {22, 0x0000FF},
        {23, 0x3F3FFF}, {24, 0x7E7EFF}, {25, 0xBDBDFF}, {26, 0xFCFCFF}, {27, 0xFFFFFF},
        {253, 0xFFFFFF}, {254, 0xFF0000}, {255, 0xFFFFFF},
    };
    for (const auto &c : cases)
        EXPECT_EQ(p[c.index], c.colour) << "entry " << c.index;
}

// Frame 0 filters all-zero planes: its seeds show only from frame 1 on.
TEST_F(Fire, FirstFrameHasNoFireThenFireRises)
{
    playFrame();
    for (int y = 160; y < 200; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(at(x, y), 0) << x << "," << y;
    playFrame();
    int lit = 0;
    for (int x = 0; x < W; ++x)
        lit += at(x, 199) != 0;
    EXPECT_EQ(lit, W) << "every column of the bottom row burns after the first seeds";
    EXPECT_EQ(e->frame, 2);
}

// Positions worked out independently for t = 500 and t = 1500.
TEST(FireBlobs, PlacesFollowTheGroupTable)
{
    const struct {
        int f;
        int x[15], y[15];
    } cases[] = {
        {0,
         {163, 163, 151, 149, 156, 200, 187, 182, 193, 197, 216, 221, 238, 223, 224},
         {76, 85, 87, 79, 76, 36, 35, 32, 53, 56, 74, 62, 66, 82, 82}},
        {1000,
         {152, 151, 169, 164, 154, 216, 185, 183, 200, 209, 228, 200, 227, 225, 220},
         {46, 71, 82, 73, 58, 56, 55, 32, 35, 38, 95, 67, 90, 73, 73}},
    };
    for (const auto &c : cases) {
        int xs[15], ys[15];
        eff1::blobplaces(c.f, xs, ys);
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(xs[i], c.x[i]) << "frame " << c.f << " blob " << i + 1;
            EXPECT_EQ(ys[i], c.y[i]) << "frame " << c.f << " blob " << i + 1;
        }
    }
}

TEST(FireBlobs, StayInsideTheFrameBufferForAMillionFrames)
{
    for (int f = 0; f <= 1'000'000; ++f) {
        int xs[15], ys[15];
        eff1::blobplaces(f, xs, ys);
        for (int i = 0; i < 15; ++i) {
            const int first = ys[i] * W + xs[i] + 240;
            const int last = first + 59 * W + 79;
            ASSERT_TRUE(xs[i] >= 127 && xs[i] <= 253 && ys[i] >= 12 && ys[i] <= 108)
                << "frame " << f << " blob " << i + 1 << " at " << xs[i] << "," << ys[i];
            ASSERT_TRUE(first >= 0 && last <= 63999) << "frame " << f << " blob " << i + 1;
        }
    }
}

// The sprite's top-left lands one row down and 80 columns left of (x, y).
TEST_F(Fire, SpriteCornersLandBelowAndLeftOfThePlace)
{
    unsigned char sprite[80 * 60]{};
    sprite[0] = 1;
    sprite[79] = 2;
    sprite[59 * 80] = 3;
    sprite[59 * 80 + 79] = 4;
    e->addsprite(sprite, 100, 50);
    EXPECT_EQ(at(20, 51), 1);
    EXPECT_EQ(at(99, 51), 2);
    EXPECT_EQ(at(20, 110), 3);
    EXPECT_EQ(at(99, 110), 4);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0), 64000 - 4);
}

TEST_F(Fire, OverlappingSpritesWrapAround)
{
    unsigned char sprite[80 * 60]{};
    sprite[27 * 80 + 37] = 30;
    for (int i = 0; i < 9; ++i)
        e->addsprite(sprite, 200, 40);
    EXPECT_EQ(at(200 - 80 + 37, 40 + 1 + 27), 14) << "9 x 30 = 270 wraps to 14";
}

TEST_F(Fire, NineBlobsOnOnePlaceWrapAtTheBrightestPixel)
{
    if (spriteIsBlank())
        GTEST_SKIP() << "the blob sprite is still a blank placeholder";
    const unsigned char *top = std::max_element(texture, texture + 80 * 60);
    const int r = int(top - texture) / 80, c = int(top - texture) % 80;
    for (int i = 0; i < 9; ++i)
        e->putplot(200, 40);
    EXPECT_EQ(at(200 - 80 + c, 40 + 1 + r), (9 * *top) & 255);
}

// Filter outputs for a uniform previous fire of value v: rows 160..179 lose
// one level on top of the average, rows 180..199 keep it.
TEST_F(Fire, FilterDecaysOnlyTheUpperBand)
{
    const struct {
        int v, upper, lower;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 2}, {50, 49, 50}, {255, 254, 255}};
    for (const auto &c : cases) {
        std::memset(e->oldfire + 160 * W, c.v, 42 * W);
        e->scrollup2();
        for (int y = 160; y < 200; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(e->newfire[y * W + x], y < 180 ? c.upper : c.lower)
                    << "v " << c.v << " at " << x << "," << y;
    }
}

// The average rounds down; neighbours are taken by linear index, so column 0
// reads its left neighbour from the end of the previous row.
TEST_F(Fire, FilterRoundsDownAndWrapsColumns)
{
    const struct {
        const char *what;
        int setIndex, value; // one non-zero byte of the previous fire
        int outX, outY, expect;
    } cases[] = {
        {"sum 7 in the lower band", 191 * W + 10, 7, 10, 190, 1},
        {"sum 7 in the upper band", 171 * W + 10, 7, 10, 170, 0},
        {"sum 3 rounds to 0", 191 * W + 10, 3, 10, 190, 0},
        {"two rows down counts", 192 * W + 10, 8, 10, 190, 2},
        {"column 0 reads the previous row's end", 190 * W + 319, 8, 0, 190, 2},
        {"column 319 reads the next row's start", 192 * W + 0, 8, 319, 190, 2},
        {"the bottom row reads seed row 201", 201 * W + 5, 12, 5, 199, 3},
    };
    for (const auto &c : cases) {
        std::memset(e->oldfire, 0, sizeof e->oldfire);
        e->oldfire[c.setIndex] = static_cast<unsigned char>(c.value);
        e->scrollup2();
        EXPECT_EQ(e->newfire[c.outY * W + c.outX], c.expect) << c.what;
    }
}

// Seeds come from two rand() calls per column, row 200 first; then one more
// call places the hot spot. At columns 0 and 319 the 3x3 spot spills into
// the neighbouring row's far end.
TEST_F(Fire, HotSpotWrapsAtTheEdgeColumns)
{
    auto spotColumnFor = [](unsigned seed) {
        std::srand(seed);
        for (int i = 0; i < 640; ++i)
            std::rand();
        return std::rand() % 320;
    };
    for (int wanted : {0, 319}) {
        unsigned seed = 1;
        while (spotColumnFor(seed) != wanted)
            ++seed;
        std::memset(e->newfire, 0, sizeof e->newfire);
        std::srand(seed);
        e->newgr();

        // Linear offsets row*320 + wanted + d for rows 200..202, d = -1..1.
        std::vector<int> spotBytes;
        for (int y = 200; y <= 202; ++y)
            for (int d = -1; d <= 1; ++d)
                spotBytes.push_back(y * W + wanted + d);
        auto inSpot = [&](int p) {
            return std::find(spotBytes.begin(), spotBytes.end(), p) != spotBytes.end();
        };

        std::srand(seed);
        for (int c = 0; c < W; ++c)
            for (int y : {200, 201}) {
                const int seedValue = std::rand() % 50 + 1;
                const int p = y * W + c;
                EXPECT_EQ(e->newfire[p], inSpot(p) ? 55 : seedValue) << "row " << y << " column " << c;
            }
        if (wanted == 0) {
            EXPECT_EQ(e->newfire[199 * W + 319], 55) << "left column spills to row 199's end";
            EXPECT_EQ(e->newfire[201 * W + 319], 55);
        } else {
            EXPECT_EQ(e->newfire[201 * W + 0], 55) << "right column spills to row 201's start";
            EXPECT_EQ(e->newfire[203 * W + 0], 55);
            EXPECT_EQ(e->newfire[203 * W + 1], 0);
        }
        // Nothing else outside the seed rows is touched.
        for (int p = 0; p < 224 * W; ++p)
            if ((p < 200 * W || p >= 202 * W) && !inSpot(p)) {
                ASSERT_EQ(e->newfire[p], 0) << "stray byte at " << p;
            }
    }
}

// The fire alone, started twice through the frame driver, draws the same
// frames: the driver puts rand() back to its default sequence each time.
TEST(FireRun, EveryFreshStartDrawsTheSameFire)
{
    auto run = [] {
        std::vector<unsigned char> frames;
        auto fire = std::make_unique<PartAlone>(0);
        for (int f = 0; f < 60; ++f) {
            EXPECT_TRUE(fire->next());
            frames.insert(frames.end(), fire->pixels(), fire->pixels() + kScreenBytes);
        }
        return frames;
    };
    const std::vector<unsigned char> first = run();
    std::rand(); // whatever drew from rand() in between
    EXPECT_EQ(run(), first);
    const auto lastFrame = first.end() - kScreenBytes;
    EXPECT_NE(std::count(lastFrame + 160 * W, first.end(), 0), 40 * W) << "the fire burns";
}

// With the sheet all ink, a window shows as a solid block in colour 254.
TEST_F(Fire, LetteringFollowsItsFrameRanges)
{
    SheetOverride allInk(0);
    const struct {
        int f;
        bool shown[4];
    } cases[] = {
        {0, {false, false, false, false}},   {263, {false, false, false, false}},
        {264, {true, false, false, false}},  {528, {true, false, false, false}},
        {529, {true, true, false, false}},   {650, {true, true, false, false}},
        {651, {true, true, true, false}},    {799, {true, true, true, false}},
        {800, {false, false, false, false}}, {801, {false, false, false, true}},
        {1299, {false, false, false, true}}, {1300, {false, false, false, false}},
    };
    for (const auto &c : cases) {
        e->frame = c.f;
        playFrame();
        EXPECT_EQ(e->frame, c.f + 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(solid(eff1::lettering[i], 254), c.shown[i]) << "frame " << c.f << " window " << i;
        if (c.f == 800) {
            EXPECT_EQ(std::count(buf.begin(), buf.begin() + 160 * W, 254), 0);
        }
    }
}
