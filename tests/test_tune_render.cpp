// The offline renderer: the song position it reports, the samples it gives
// however the calls are split, and where a song ends or loops.

#include "sound/tune.h"
#include "xm_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// makeXm(): a row is one 10 ms tick, 480 frames; an order is 4 rows.
constexpr size_t kRowFrames = 480;
constexpr size_t kOrderFrames = 4 * kRowFrames;
constexpr size_t kSongFrames = 4 * kOrderFrames;

std::vector<float> render(Tune &tune, size_t frames)
{
    std::vector<float> out(2 * frames);
    tune.render(out.data(), frames);
    return out;
}

TEST(Tune, PositionIsThatOfTheLastRenderedFrame)
{
    Tune tune;
    ASSERT_TRUE(tune.openBytes("test.xm", makeXm())) << tune.error();
    EXPECT_EQ(tune.position(), TunePosition{});
    struct Step {
        size_t frames;  // rendered in total
        TunePosition at;
    };
    const Step steps[] = {
        {1, {0, 0, 0, 0}},
        {kRowFrames, {0, 0, 0, 0}},
        {kRowFrames + 1, {0, 0, 1, 0}},
        {kOrderFrames, {0, 0, 3, 0}},
        {kOrderFrames + 1, {1, 0, 0, 0}},
        {3 * kOrderFrames + 2 * kRowFrames + 5, {3, 0, 2, 0}},
    };
    for (const Step &s : steps) {
        render(tune, s.frames - tune.framesRendered());
        EXPECT_EQ(tune.framesRendered(), s.frames);
        EXPECT_EQ(tune.position(), s.at) << "after " << s.frames << " frames: order " << tune.position().order
                                         << " row " << tune.position().row;
    }
}

TEST(Tune, RendersTheSameSamplesHoweverTheCallsAreSplit)
{
    const size_t frames = 2 * kSongFrames + 777;
    Tune whole, pieces;
    ASSERT_TRUE(whole.openBytes("test.xm", makeXm()));
    ASSERT_TRUE(pieces.openBytes("test.xm", makeXm()));
    whole.setLooping(true);
    pieces.setLooping(true);
    std::vector<float> a = render(whole, frames);
    std::vector<float> b(2 * frames);
    for (size_t done = 0, step = 1; done < frames; step = step * 7 % 1013 + 1) {
        size_t n = std::min(step, frames - done);
        pieces.render(b.data() + 2 * done, n);
        done += n;
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(whole.position(), pieces.position());

    float peak = 0;
    for (float s : a)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.05f) << "the test tune should be audible";

    // Rewound, the tune starts afresh: the same samples again.
    ASSERT_TRUE(whole.rewind(true));
    EXPECT_EQ(whole.framesRendered(), 0u);
    EXPECT_EQ(render(whole, frames), a);
}

TEST(Tune, Int16IsTheFloatRenderTruncated)
{
    Tune f, i;
    ASSERT_TRUE(f.openBytes("test.xm", makeXm()));
    ASSERT_TRUE(i.openBytes("test.xm", makeXm()));
    const size_t frames = kSongFrames / 2 + 3;
    std::vector<float> floats = render(f, frames);
    std::vector<int16_t> ints(2 * frames);
    i.render(ints.data(), frames);
    size_t nonzero = 0;
    for (size_t k = 0; k < floats.size(); ++k) {
        float scaled = std::clamp(floats[k] * 32768.0f, -32768.0f, 32767.0f);
        ASSERT_EQ(ints[k], int16_t(std::trunc(scaled))) << "sample " << k;
        nonzero += ints[k] != 0;
    }
    EXPECT_GT(nonzero, floats.size() / 2);
}

TEST(Tune, UnloopedSongEndsAtItsLastOrder)
{
    Tune tune;
    ASSERT_TRUE(tune.openBytes("test.xm", makeXm()));
    const size_t frames = 3 * kSongFrames;
    std::vector<float> out(2 * frames, 1.0f);
    size_t song = tune.render(out.data(), frames);
    EXPECT_TRUE(tune.ended());
    EXPECT_GE(song, kSongFrames);  // the last notes may fade out past the end
    EXPECT_LT(song, frames);
    EXPECT_EQ(tune.position(), (TunePosition{3, 0, 3, 0}));
    for (size_t k = 2 * song; k < out.size(); ++k)
        ASSERT_EQ(out[k], 0.0f) << "sample " << k << " after the end";
    EXPECT_EQ(tune.framesRendered(), frames);
}

TEST(Tune, LoopedSongGoesOnFromItsRestartPosition)
{
    TestXm x;
    x.restart = 2;
    Tune tune;
    ASSERT_TRUE(tune.openBytes("test.xm", makeXm(x)));
    tune.setLooping(true);
    render(tune, kSongFrames + 1);
    EXPECT_EQ(tune.position(), (TunePosition{2, 0, 0, 1}));
    render(tune, 2 * kOrderFrames);
    EXPECT_EQ(tune.position(), (TunePosition{2, 0, 0, 2}));
    EXPECT_FALSE(tune.ended());
}

} // namespace
