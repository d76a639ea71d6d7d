// The sync test's analysis (tests/sync/analysis.h): the recorders' logs to
// a clock, the tune found in a recording with gaps, and the verdict.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"

namespace {

constexpr int64_t kRate = 48000;
constexpr int64_t kMs = 1'000'000;

int64_t framesToNs(int64_t frames)
{
    return frames * 1'000'000'000 / kRate;
}

// Loud noise: every window of it is unlike every other.
std::vector<float> noise(int64_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> level(-0.4f, 0.4f);
    std::vector<float> v(size_t(frames) * 2);
    for (float &x : v)
        x = level(random);
    return v;
}

std::vector<float> silence(int64_t frames)
{
    return std::vector<float>(size_t(frames) * 2, 0.0f);
}

void append(std::vector<float> &to, const std::vector<float> &from, int64_t firstFrame, int64_t frames)
{
    to.insert(to.end(), from.begin() + firstFrame * 2, from.begin() + (firstFrame + frames) * 2);
}

// The tune as recorded from recording frame 1000 with two breaks: 300
// frames lost at tune frame 30000, 500 frames of silence let in at 60000;
// from there on `after` frames more of it.
std::vector<float> recordedWithBreaks(const std::vector<float> &tune, int64_t after)
{
    std::vector<float> recording = silence(1000);
    append(recording, tune, 0, 30000);
    append(recording, tune, 30300, 29700);
    append(recording, silence(500), 0, 500);
    append(recording, tune, 60000, after);
    return recording;
}

} // namespace

TEST(SyncAnalysis, EachLogLineGivesTheFrameAndWhenItWasHeard)
{
    struct Case {
        const char *name;
        std::vector<Anchor> (*parse)(const std::string &);
        std::string log;
        std::vector<Anchor> want;
    };
    const std::vector<Case> cases = {
        // The frame at the write index left the monitor 5 ms before the
        // reply and sounds 12 ms after it left.
        {"pulse", pulseAnchors, "C 1 2\nP 1000000000 300000 19200 12000 5000 19200\n",
         {{2400, 1000000000 + 7 * kMs}}},
        // Delivered in the cycle at 2 s: consumed a 256-frame cycle earlier.
        {"pipewire", pipewireAnchors, "W 2000000000 4096 256 2000100000\n",
         {{4096, 2000000000 - framesToNs(256)}}},
        // Each growth of the file is a write of the frames from the old size.
        {"disk", diskAnchors, "D 100 0\nD 200 8192\nD 300 16384\nD 400 16384\n", {{0, 200}, {1024, 300}}},
    };
    for (const Case &c : cases) {
        const std::vector<Anchor> got = c.parse(c.log);
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].frame, c.want[i].frame) << c.name << " " << i;
            EXPECT_EQ(got[i].heardNs, c.want[i].heardNs) << c.name << " " << i;
        }
    }
}

TEST(SyncAnalysis, SteadyClockFollowsTheMedianOfJitteryReplies)
{
    // Replies every 10 ms on the line heard = 5 s + frame time, each a
    // little off, and one held up for 40 ms on a busy machine.
    std::vector<Anchor> anchors;
    for (int64_t i = 0; i < 200; ++i) {
        const int64_t frame = i * 480;
        const int64_t jitter = (i % 3 - 1) * kMs / 4 + (i == 100 ? 40 * kMs : 0);
        anchors.push_back({frame, 5'000 * kMs + framesToNs(frame) + jitter});
    }
    const HeardClock clock(anchors, Timing::Steady);
    for (int64_t frame : {int64_t(0), int64_t(48000), int64_t(100 * 480), int64_t(96000 + 7)})
        EXPECT_NEAR(double(clock.heardNs(frame)), double(5'000 * kMs + framesToNs(frame)), 0.3 * kMs) << frame;
    // Past the last reply (the server went away) at the nominal rate.
    EXPECT_NEAR(double(clock.heardNs(10 * kRate)), double(5'000 * kMs + 10'000 * kMs), 0.3 * kMs);
    EXPECT_NEAR(double(clock.frameAt(5'000 * kMs + 1'000 * kMs)), double(kRate), 20.0);
}

TEST(SyncAnalysis, SteppedClockStartsEachWriteAfresh)
{
    // SDL's disk driver: 1024 frames written every 21 ms, a little faster
    // than they last, then a stall of 30 ms.
    const HeardClock clock({{0, 0}, {1024, 21 * kMs}, {2048, 72 * kMs}}, Timing::Stepped);
    EXPECT_EQ(clock.heardNs(1024), 21 * kMs);
    EXPECT_EQ(clock.heardNs(1024 + 480), 21 * kMs + 10 * kMs);
    EXPECT_EQ(clock.heardNs(2048), 72 * kMs);
    EXPECT_EQ(clock.heardNs(2048 + 4800), 72 * kMs + 100 * kMs);
    EXPECT_EQ(clock.frameAt(72 * kMs), 2048);
    EXPECT_EQ(clock.frameAt(50 * kMs), 2048); // the stall: nothing is heard before 72 ms
}

TEST(SyncAnalysis, TheTuneStartsWhereItsOpeningMatches)
{
    std::vector<float> tune = silence(100);
    append(tune, noise(12 * kRate, 1), 0, 12 * kRate);
    struct Case {
        const char *name;
        int64_t lead;      // silence recorded before the tune's sound
        int64_t from;      // the tune's first frame in the recording
        std::optional<int64_t> start;
    };
    for (const Case &c : std::vector<Case>{
             {"whole", 3333, 0, 3333},
             // The monitor got the stream some way in: the tune began before the recording.
             {"clipped", 700, 1100, -400},
             {"clipped by most of a second", 5000, 40000, -35000},
             {"clipped by two seconds", 5000, 2 * kRate, 5000 - 2 * kRate},
             // Begun eleven seconds in: too far to tell where the tune began.
             {"too late", 5000, 11 * kRate, std::nullopt},
         }) {
        std::vector<float> recording = silence(c.lead);
        append(recording, tune, c.from, kRate);
        EXPECT_EQ(tuneStartFrame(recording, tune), c.start) << c.name;
    }
    EXPECT_EQ(tuneStartFrame(silence(kRate), tune), std::nullopt);
}

TEST(SyncAnalysis, TheTuneIsFoundAcrossGapsAndByItsClockAfterTheRecordingEnds)
{
    // The recording: the tune from frame 0 at recording frame 1000, heard
    // at 1 s + recording time; 300 frames lost at tune frame 30000, 500
    // frames of silence let in at tune frame 60000; it ends at tune frame 100000.
    const std::vector<float> tune = noise(200000, 2);
    const std::vector<float> recording = recordedWithBreaks(tune, 40000);
    const HeardClock clock({{0, 1'000 * kMs}}, Timing::Stepped);
    const std::vector<TunePoint> points = followTune(recording, tune, clock, 1000, {20000, 45000, 70000, 150000});

    struct Case {
        int64_t tuneFrame;
        int64_t recordingFrame; // where it lies, -1: beyond the recording
        bool found;
    };
    for (const Case &c : std::vector<Case>{{20000, 21000, true}, {45000, 45700, true}, {70000, 71200, true},
                                           {150000, -1, false}}) {
        bool found = true;
        const int64_t heard = heardAt(points, c.tuneFrame, found);
        EXPECT_EQ(found, c.found) << c.tuneFrame;
        if (c.recordingFrame >= 0) {
            EXPECT_EQ(heard, clock.heardNs(c.recordingFrame)) << c.tuneFrame;
        } else {
            // By the tune's clock from the last place found.
            const TunePoint &last = points.back();
            EXPECT_LT(last.tuneFrame, 100000);
            EXPECT_EQ(heard, last.heardNs + framesToNs(c.tuneFrame - last.tuneFrame));
        }
    }
}

TEST(SyncAnalysis, AChangeFailsPastItsToleranceEitherWay)
{
    struct Case {
        const char *name;
        double delayMs, lookMs, expectedMs, periodMs;
        Tolerance tolerance;
        bool outside;
    };
    // Half a period and 10 ms either way: 22.5 ms at 25 ms frames, 28.5 ms
    // at 37; the change may have come anywhere between the two looks.
    for (const Case &c : std::vector<Case>{
             {"nearest frame, early edge", -22.4, 0, 0, 25, kNearestFrame, false},
             {"nearest frame, too early", -22.6, 0, 0, 25, kNearestFrame, true},
             {"nearest frame, late edge", 22.4, 0, 0, 25, kNearestFrame, false},
             {"nearest frame, too late", 22.6, 0, 0, 25, kNearestFrame, true},
             {"too late by the midpoint, not by the first look", 24.4, 4, 0, 25, kNearestFrame, false},
             {"too late by both looks", 24.6, 4, 0, 25, kNearestFrame, true},
             {"nearest frame, slower part", 28.4, 0, 0, 37, kNearestFrame, false},
             {"nearest frame, slower part too late", 28.6, 0, 0, 37, kNearestFrame, true},
             // The listener's offset moves the moment due.
             {"offset, on time", 203, 2, 200, 25, kNearestFrame, false},
             {"offset, where no offset was asked", 3, 2, 200, 25, kNearestFrame, true},
             {"a whole period late", 25, 2, 0, 25, kNearestFrame, true},
             {"offset back, on time", -190, 2, -200, 25, kNearestFrame, false},
             {"within a frame", 24.9, 0, 0, 25, kWithinAFrame, false},
             {"within a frame, too early", -25.1, 0, 0, 25, kWithinAFrame, true},
         }) {
        const int64_t heard = 10'000 * kMs;
        const int64_t seen = heard + int64_t(std::llround(c.delayMs * kMs));
        const int64_t half = int64_t(std::llround(c.lookMs / 2 * kMs));
        const Sighting s{1, seen - half, seen + half};
        const ChangeDelay d = changeDelay(s, heard, false, c.periodMs, c.expectedMs, c.tolerance);
        EXPECT_NEAR(d.delayMs, c.delayMs, 1e-6) << c.name;
        EXPECT_NEAR(d.errorMs, c.delayMs - c.expectedMs, 1e-6) << c.name;
        EXPECT_EQ(d.outside, c.outside) << c.name;
        EXPECT_NEAR(d.lookMs, c.lookMs, 1e-6) << c.name;
    }
}

TEST(SyncAnalysis, GapsInTheSoundAreFoundWithTheirLength)
{
    // The two breaks, and from tune frame 90000 on something else entirely.
    const std::vector<float> tune = noise(120000, 3);
    std::vector<float> recording = recordedWithBreaks(tune, 30000);
    append(recording, noise(30000, 4), 0, 30000);

    const std::vector<Gap> gaps = soundGaps(recording, tune, 1000, 0, 120000);
    ASSERT_EQ(gaps.size(), 3u);
    EXPECT_EQ(gaps[0].tuneFrame, 30000);
    EXPECT_EQ(gaps[0].frames, -300);
    EXPECT_EQ(gaps[1].tuneFrame, 60000);
    EXPECT_EQ(gaps[1].frames, 500);
    EXPECT_EQ(gaps[2].tuneFrame, 90000);
    EXPECT_EQ(gaps[2].frames, INT64_MAX);

    // Without breaks, or before the first: none; 16-bit rounding is no break.
    EXPECT_TRUE(soundGaps(recording, tune, 1000, 0, 29000).empty());
    std::vector<float> rounded = tune;
    for (float &x : rounded)
        x = float(std::lround(x * 32767.0f)) / 32767.0f;
    EXPECT_TRUE(soundGaps(rounded, tune, 0, 0, 120000).empty());
}

namespace {

// Nine shows of three changes, as `analyse` writes them, each change's
// error the clean run's plus `bias`.
std::string resultLines(const std::string &show, double bias, int changes = 3)
{
    static const double clean[3] = {-8.0, 3.0, 6.5};
    std::string text;
    char line[120];
    for (int part = 1; part <= changes; ++part) {
        const double error = clean[part - 1] + bias;
        std::snprintf(line, sizeof line, "RESULT %s %d %+.1f %d 2.0 %+.1f\n", show.c_str(), part, error,
                      part == 3 ? 37 : 25, error);
        text += line;
    }
    return text + "RESULT " + show + " gaps 0\nRESULT " + show + " exit 0\n";
}

std::vector<std::vector<ChangeResult>> run(double bias, const std::string &oddShow = {})
{
    std::vector<std::vector<ChangeResult>> shows;
    for (int i = 1; i <= 9; ++i)
        shows.push_back(readChangeResults(i == 5 && !oddShow.empty() ? oddShow : resultLines("s" + std::to_string(i), bias)));
    return shows;
}

} // namespace

TEST(SyncVerdict, ACleanRunPassesABiasOrAMissingChangeFails)
{
    struct Case {
        const char *what;
        std::vector<std::vector<ChangeResult>> shows;
        bool passed;
        size_t changes;
    };
    const std::string noThird = resultLines("s5", 0, 2);
    const std::string notSeen = resultLines("s5", 0, 2) + "RESULT s5 3 not-seen 37\n";
    const std::string outside = resultLines("s5", 0, 2) + "RESULT s5 3 +30.0 37 2.0 +30.0 OUTSIDE\n";
    const Case cases[] = {
        {"a clean run", run(0), true, 27},
        {"a steady 10 ms late", run(10), false, 27},
        {"a steady 10 ms early", run(-10), false, 27},
        {"5 ms late: within the mean's bound", run(5), true, 27},
        {"a show without its last change", run(0, noThird), false, 26},
        {"a change not seen", run(0, notSeen), false, 26},
        {"a change past its tolerance", run(0, outside), false, 27},
        {"no show", {}, false, 0},
    };
    for (const Case &c : cases) {
        const SyncVerdict v = judgeChanges(c.shows, 3, 6.0);
        EXPECT_EQ(v.passed(), c.passed) << c.what;
        EXPECT_EQ(v.changes, c.changes) << c.what;
    }
    const SyncVerdict clean = judgeChanges(run(0), 3, 6.0);
    EXPECT_NEAR(clean.meanErrorMs, 0.5, 1e-9);
    EXPECT_EQ(clean.withinGoal, 27u);
}

// A recording that begins late in the tune, after silence (a monitor that
// handed on the stream's first frames as silence): the breaks are looked
// for from its first sound, and one further on is found.
TEST(SyncAnalysis, BreaksAreLookedForFromTheFirstSoundRecorded)
{
    const std::vector<float> tune = noise(120000, 5);
    std::vector<float> recording = silence(4096);
    append(recording, tune, 30000, 30000);
    append(recording, silence(500), 0, 500);
    append(recording, tune, 60000, 40000);
    append(recording, silence(9600), 0, 9600); // the show stopped
    const Breaks b = recordingBreaks(recording, tune, 4096 - 30000, 48000);
    EXPECT_TRUE(b.startup.empty());
    ASSERT_EQ(b.later.size(), 1u);
    EXPECT_EQ(b.later[0].tuneFrame, 60000);
    EXPECT_EQ(b.later[0].frames, 500);
}

TEST(SyncVerdict, AShowMayHaveNoMoreBreaksThanItsControl)
{
    const std::vector<Gap> gaps = {{100, 240}, {48000, -96}, {96000, 1024}};
    const Breaks show = splitStartup(gaps, 0, 48000);
    ASSERT_EQ(show.startup.size(), 1u) << "a break in the first 50 ms is the stream starting";
    ASSERT_EQ(show.later.size(), 2u);
    EXPECT_DOUBLE_EQ(gapMs(gaps[1], 48000), 2.0);
    EXPECT_DOUBLE_EQ(gapMs({0, INT64_MAX}, 48000), 1000.0);

    const Breaks none = splitStartup({}, 0, 48000);
    const Breaks startupOnly = splitStartup({{100, 240}}, 0, 48000);
    EXPECT_TRUE(breaksWithinControl(none, none));
    EXPECT_TRUE(breaksWithinControl(startupOnly, none)) << "start-up is reported apart";
    EXPECT_FALSE(breaksWithinControl(show, none));
    EXPECT_FALSE(breaksWithinControl(show, splitStartup({{48000, 5}}, 0, 48000)));
    EXPECT_TRUE(breaksWithinControl(show, show)) << "breaks the server gave its plain client too";
}
