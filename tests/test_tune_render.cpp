// The offline renderer: the song position it reports, the samples it gives
// however the calls are split, where a song ends or loops, and the position
// changes its timed render reports.

#include "sound/tune.h"
#include "xm_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// makeXm(): a row is one 10 ms tick, 480 frames; an order is 4 rows.
constexpr size_t kRowFrames = 480;
// With 480 frames to a row, an order is 1920 frames and the song's four orders are 7680.
constexpr size_t kOrderFrames = 4 * kRowFrames;
constexpr size_t kSongFrames = 4 * kOrderFrames;

// The buffer is interleaved stereo, two floats to a frame. The frame count that Tune::render
// returns is dropped here, so the test that needs it calls the tune itself.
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
    // The position belongs to the last frame given out, not to the next one: after 480 frames that
    // is frame 479, still in row 0, and frame 480 is the first of row 1. In the last step the
    // final frame is 6724, which is 964 frames into order 3 and so in its row 2.
    const Step steps[] = {
        {1, {0, 0, 0, 0}},
        {kRowFrames, {0, 0, 0, 0}},
        {kRowFrames + 1, {0, 0, 1, 0}},
        {kOrderFrames, {0, 0, 3, 0}},
        {kOrderFrames + 1, {1, 0, 0, 0}},
        {3 * kOrderFrames + 2 * kRowFrames + 5, {3, 0, 2, 0}},
    };
    for (const Step &s : steps) {
        // The steps hold totals, so just the difference is rendered. They have to ascend, since
        // the unsigned subtraction would wrap otherwise.
        render(tune, s.frames - tune.framesRendered());
        EXPECT_EQ(tune.framesRendered(), s.frames);
        EXPECT_EQ(tune.position(), s.at) << "after " << s.frames << " frames: order " << tune.position().order
                                         << " row " << tune.position().row;
    }
}

TEST(Tune, RendersTheSameSamplesHoweverTheCallsAreSplit)
{
    // 16137 frames take both tunes past the song's end and stop 297 frames into a row, so neither
    // a loop nor a row boundary hides a difference.
    const size_t frames = 2 * kSongFrames + 777;
    Tune whole, pieces;
    ASSERT_TRUE(whole.openBytes("test.xm", makeXm()));
    ASSERT_TRUE(pieces.openBytes("test.xm", makeXm()));
    whole.setLooping(true);
    pieces.setLooping(true);
    std::vector<float> a = render(whole, frames);
    std::vector<float> b(2 * frames);
    // The piece sizes run 1, 8, 57, 400, 775, 361 and so on, between 1 and 1013, so that cuts fall
    // at irregular places within rows. The last piece is clipped to what is left.
    for (size_t done = 0, step = 1; done < frames; step = step * 7 % 1013 + 1) {
        size_t n = std::min(step, frames - done);
        pieces.render(b.data() + 2 * done, n);
        done += n;
    }
    EXPECT_EQ(a, b);
    EXPECT_EQ(whole.position(), pieces.position());

    // Two silent renders would be equal as well, so the comparison means something only if the
    // tune is heard.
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
        // Truncation goes towards zero, so 1.9 gives 1 and -1.9 gives -1. The clamp comes before
        // the cast because a float of 1.0 scales to 32768, one more than int16_t holds.
        float scaled = std::clamp(floats[k] * 32768.0f, -32768.0f, 32767.0f);
        ASSERT_EQ(ints[k], int16_t(std::trunc(scaled))) << "sample " << k;
        nonzero += ints[k] != 0;
    }
    // Mostly zero output would match too easily; more than half of the samples must differ from
    // zero.
    EXPECT_GT(nonzero, floats.size() / 2);
}

TEST(Tune, UnloopedSongEndsAtItsLastOrder)
{
    Tune tune;
    ASSERT_TRUE(tune.openBytes("test.xm", makeXm()));
    const size_t frames = 3 * kSongFrames;
    // The buffer starts at 1.0, so the zeros expected after the end can only be there if render
    // wrote them.
    std::vector<float> out(2 * frames, 1.0f);
    // The returned count covers the song alone, while framesRendered() below also counts the
    // silence that fills up the call.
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
    // With restart 2 the loop is orders 2 and 3, 3840 frames long. Frame 7680 is therefore the
    // first of order 2 with one loop counted, and 3840 frames later the same place comes with two.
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

namespace {

// A song position change at an absolute frame of the song.
struct Change {
    uint64_t frame;
    TunePosition at;
    bool operator==(const Change &) const = default;
};

// GoogleTest prints a mismatch through this operator; without it the message would show raw bytes.
std::ostream &operator<<(std::ostream &out, const Change &c)
{
    return out << "frame " << c.frame << ": order " << c.at.order << " row " << c.at.row << " loops " << c.at.loops;
}

// The changes as rendering one frame at a time shows them: the position
// after a frame is the frame's own.
std::vector<Change> changesFrameByFrame(Tune &tune, size_t frames)
{
    // Frames are counted from the start of this call, so they are the song's own only for a tune
    // that has not been rendered yet. The starting position is no change and is not listed.
    std::vector<Change> changes;
    float frame[2];
    for (size_t f = 0; f < frames; ++f) {
        TunePosition before = tune.position();
        tune.render(frame, 1);
        if (!(tune.position() == before))
            changes.push_back({f, tune.position()});
    }
    return changes;
}

// The changes renderTimed reports, over calls of `call` frames.
std::vector<Change> changesTimed(Tune &tune, size_t frames, size_t call)
{
    // An offset counts from the start of its own renderTimed call, so the frames done before are
    // added: offset 440 in the second call of 1000 is frame 1440. The last call is shortened to
    // end at `frames`.
    std::vector<Change> changes;
    std::vector<float> buffer(2 * call);
    for (size_t done = 0; done < frames; done += call)
        tune.renderTimed(buffer.data(), std::min(call, frames - done),
                         [&](PositionChange c) { changes.push_back({done + c.offset, c.at}); });
    return changes;
}

} // namespace

TEST(Tune, TimedRenderFindsEveryChangeOnItsFrame)
{
    struct Case {
        const char *what;
        TestXm xm;
    };
    auto with = [](unsigned speed, unsigned bpm, std::vector<XmEffect> effects = {}) {
        TestXm x;
        x.speed = speed;
        x.bpm = bpm;
        x.rows = 8;
        x.effects = std::move(effects);
        return x;
    };
    // A tick lasts 120000 / BPM frames, for example 480 at 250 BPM. Effect 0x0F sets the ticks of
    // a row when its parameter is below 0x20 and the tempo from there up: 0x90 is 144 BPM, 0x05
    // five ticks. 0xE3 under 0x0E holds a row for three more row times, and 0x0D leaves for row 2
    // of the next order.
    const Case cases[] = {
        {"a row of one tick", with(1, 250)},
        {"rows of three ticks", with(3, 125)},
        {"the fastest tempo", with(1, 255)},
        {"a tick of 937.5 frames, rounded", with(2, 128)},
        {"tempo and speed changes", with(2, 125, {{1, 0x0F, 0x90}, {3, 0x0F, 0x05}, {5, 0x0F, 0x21}, {6, 0x0F, 0x02}})},
        {"a pattern delay", with(2, 140, {{2, 0x0E, 0xE3}})},
        {"a pattern break", with(2, 140, {{5, 0x0D, 0x02}})},
    };
    for (const Case &c : cases) {
        Tune reference, timed, player;
        ASSERT_TRUE(reference.openBytes("test.xm", makeXm(c.xm))) << reference.error();
        ASSERT_TRUE(timed.openBytes("test.xm", makeXm(c.xm)));
        ASSERT_TRUE(player.openBytes("test.xm", makeXm(c.xm)));
        for (Tune *t : {&reference, &timed, &player})
            t->setLooping(true);
        const size_t frames = 3 * Tune::kRate;  // the song twice at least, and the loop
        std::vector<Change> expected = changesFrameByFrame(reference, frames);
        // Two empty lists would be equal, so the reference has to hold changes enough to compare.
        ASSERT_GT(expected.size(), 10u) << c.what;
        // Calls of 1000 frames do not line up with the ticks, so where the next tick falls must
        // carry over from one call to the next.
        EXPECT_EQ(changesTimed(timed, frames, 1000), expected) << c.what;
        EXPECT_EQ(changesTimed(player, frames, PositionLog::kChunkFrames), expected) << c.what << ", in chunks";
    }
}

TEST(Tune, TimedRenderFindsTheShowTunesChangesOnTheirFrames)
{
    const std::string path = std::string(KORV_SOURCE_DIR) + "/data/korvil.xm";
    Tune reference, timed;
    ASSERT_TRUE(reference.open(path)) << reference.error();
    ASSERT_TRUE(timed.open(path)) << timed.error();
    const size_t frames = 12 * Tune::kRate;
    std::vector<Change> expected = changesFrameByFrame(reference, frames);
    ASSERT_GT(expected.size(), 50u);
    EXPECT_EQ(changesTimed(timed, frames, PositionLog::kChunkFrames), expected);
}

TEST(Tune, TimedRenderAfterPlainRenderFindsTheTicksAgain)
{
    // Plain render() pieces cross ticks unseen, so the next tick's place is
    // unknown: the first change then comes less than a timed piece late,
    // never early, and the frame-by-frame search finds the next on its frame.
    TestXm x;
    // A row is two ticks of 937.5 frames, about 1875 in all, so the 777 plain frames end inside
    // the first tick.
    x.speed = 2;
    x.bpm = 128;
    x.rows = 8;
    Tune reference, mixed;
    ASSERT_TRUE(reference.openBytes("test.xm", makeXm(x)));
    ASSERT_TRUE(mixed.openBytes("test.xm", makeXm(x)));
    const size_t frames = Tune::kRate, plain = 777;
    std::vector<Change> expected = changesFrameByFrame(reference, frames);
    // Changes within the plain frames go unreported by the mixed tune, so they are taken out of
    // the reference as well.
    std::erase_if(expected, [](const Change &c) { return c.frame < plain; });
    std::vector<float> buffer(2 * plain);
    mixed.render(buffer.data(), plain);
    std::vector<Change> got = changesTimed(mixed, frames - plain, PositionLog::kChunkFrames);
    // changesTimed counted from its own start; adding the plain frames makes the numbers absolute,
    // so that 1098 becomes 1875.
    for (Change &c : got)
        c.frame += plain;
    ASSERT_GT(expected.size(), 3u);
    // This has to stop the test on a mismatch, because got[0] and begin() + 1 below need at least
    // one element.
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got[0].at, expected[0].at);
    EXPECT_GE(got[0].frame, expected[0].frame);
    EXPECT_LT(got[0].frame, expected[0].frame + Tune::kTimedPieceFrames);
    EXPECT_EQ(std::vector<Change>(got.begin() + 1, got.end()), std::vector<Change>(expected.begin() + 1, expected.end()));
}
