#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <string>
#include <vector>

#include "korvil.h"
#include "tune_meter.h"
#include "xmwriter.h"

namespace {

const std::string kTunePath = std::string(KORV_SOURCE_DIR) + "/data/korvil.xm";

std::vector<std::uint8_t> committedTune() { return tunemeter::readFile(kTunePath); }

} // namespace

TEST(ComposedTune, CommittedFileIsWhatTheGeneratorWrites)
{
    EXPECT_TRUE(xm::write(korvil::tune()) == committedTune())
        << "data/korvil.xm is stale: run korviltane-tune from the source directory";
}

TEST(ComposedTune, LoadsCleanlyAndLoopsBackToTheRestartOrder)
{
    const std::vector<std::uint8_t> bytes = committedTune();
    EXPECT_NO_THROW(tunemeter::orderStartTimes(bytes)); // throws on any load warning

    openmpt::module mod(bytes);
    EXPECT_GE(mod.get_num_orders(), 62);
    EXPECT_GE(mod.get_num_channels(), 8);

    // Past the last order the song goes on at the restart position (the
    // start of the intro), as the show's player needs for its loop.
    mod.set_repeat_count(-1);
    const int last = mod.get_num_orders() - 1;
    mod.set_position_order_row(last, 0);
    std::vector<float> buf(2 * 1024);
    while (mod.get_current_order() == last)
        ASSERT_EQ(mod.read_interleaved_stereo(48000, 1024, buf.data()), 1024u);
    EXPECT_EQ(mod.get_current_order(), 0);
    EXPECT_EQ(mod.get_current_row(), 0);
}

TEST(ComposedTune, SectionsFitTheShowsParts)
{
    // Each part of the show runs from one order to the next threshold; the
    // music must last long enough for its lettering but not overstay.
    struct Window {
        const char *part;
        int from, to; // orders [from, to)
        double minSeconds, maxSeconds;
    };
    const Window windows[] = {
        {"fire", 0, 11, 34.0, 40.0},
        {"shaded solids", 11, 29, 38.0, 45.0},
        {"textured cube", 29, 45, 34.0, 40.0},
        {"plasma", 45, 61, 38.0, 50.0}, // ends by the music, before its 1500-frame cap
    };
    const std::vector<double> starts = tunemeter::orderStartTimes(committedTune());
    ASSERT_GE(starts.size(), 62u);
    EXPECT_EQ(starts[0], 0.0);
    for (const Window &w : windows) {
        const double length = starts[w.to] - starts[w.from];
        EXPECT_GE(length, w.minSeconds) << w.part;
        EXPECT_LE(length, w.maxSeconds) << w.part;
    }
    for (std::size_t o = 1; o < starts.size(); ++o)
        EXPECT_GT(starts[o], starts[o - 1]) << "order " << o;
}

TEST(ComposedTune, LevelsStayBelowClippingWithoutSilentGaps)
{
    constexpr int kRate = 48000;
    const tunemeter::Levels l = tunemeter::measureLevels(tunemeter::render(committedTune(), kRate), kRate);
    EXPECT_GT(l.seconds, 150.0);
    EXPECT_LE(l.peakDb, -1.0);
    EXPECT_LE(l.longestQuiet, 2.0) << "quiet from " << l.quietStart << " s";
}

TEST(ComposedTune, LevelMeterFindsThePeakAndTheLongestQuietRun)
{
    constexpr int kRate = 1000;
    std::vector<float> stereo(2 * 10 * kRate, 0.1f); // 10 s at -20 dBFS
    stereo[2 * 500] = -0.5f;                          // one peak of -6 dBFS
    for (int i = 2 * 3000; i < 2 * 6500; ++i)        // 3.5 s near silence
        stereo[i] = 0.001f;
    for (int i = 2 * 8000; i < 2 * 9000; ++i)        // 1 s of silence
        stereo[i] = 0.0f;
    const tunemeter::Levels l = tunemeter::measureLevels(stereo, kRate);
    EXPECT_DOUBLE_EQ(l.seconds, 10.0);
    EXPECT_NEAR(l.peakDb, -6.02, 0.01);
    EXPECT_NEAR(l.longestQuiet, 3.5, 1e-9);
    EXPECT_NEAR(l.quietStart, 3.0, 1e-9);
}
