#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "show/frame_driver.h"
#include "show/memory_console.h"
#include "show/pacing.h"
#include "show/part_alone.h"
#include "show/showing_time.h"

namespace {

// What a show did, as seen from the front end's side of the real frame
// driver: palettes set per part, frames shown per part, and whether each
// frame was followed by the pacing wait.
struct Show {
    int palettes[kPartCount]{};
    int frames[kPartCount]{};
    std::vector<bool> waited; // one per frame, in show order
};

// Records the palettes it is given, by the part whose palette it is.
class RecordingConsole : public MemoryConsole {
public:
    RecordingConsole(const FrameDriver &driver, Show &show) : driver(driver), show(show) {}
    void palette(const Palette &p) override
    {
        for (int part = 0; part < kPartCount; ++part)
            if (driver.effect(part)->getpal() == &p)
                ++show.palettes[part];
        MemoryConsole::palette(p);
    }

private:
    const FrameDriver &driver;
    Show &show;
};

struct RecordingClock : FrameClock {
    bool waited = false;
    void frameStarts() override { waited = false; }
    void waitPeriod(double) override { waited = true; }
};

// `position(n)` is the song position read at the end of the n-th frame of
// the show (counted from 0).
struct ScriptedPosition : SongPosition {
    std::function<uint32_t(int)> position;
    int frames = 0;
    uint32_t heardIn(double) override { return position(frames++); }
};

// Key presses by the frame (counted from 0) before which they are made; the
// first of them is read during that frame.
using Keys = std::map<int, std::vector<int>>;

Keys escBefore(int frame)
{
    return frame < 0 ? Keys{} : Keys{{frame, {27}}};
}

// The whole show through the frame driver.
Show play(const std::function<uint32_t(int)> &position, const Keys &keys = {})
{
    Show show;
    auto driver = std::make_unique<FrameDriver>(Seeds::Restart);
    driver->buildPalettes();
    auto console = std::make_unique<RecordingConsole>(*driver, show);
    RecordingClock clock;
    ScriptedPosition song;
    song.position = position;
    for (int n = 0; n < 100000; ++n) {
        if (auto pressed = keys.find(n); pressed != keys.end())
            for (int code : pressed->second)
                console->pushKey(code);
        if (driver->step({*console, clock, song}) == FrameDriver::Step::Finished)
            return show;
        ++show.frames[driver->shownPart()];
        show.waited.push_back(clock.waited);
        EXPECT_EQ(console->updates(), unsigned(n + 1)) << "every frame is shown once";
    }
    ADD_FAILURE() << "the show does not end";
    return show;
}

uint32_t rising(int n)
{
    return uint32_t(n);
}

} // namespace

// With the position rising by one per frame, part 1 ends on the frame that
// reads 11, part 2 on 29, part 3 on 45, part 4 on 61: "above" the threshold,
// and the frame that passes it is not followed by a wait.
TEST(Sequencer, PartsEndOnTheFrameThatPassesTheirThreshold)
{
    const Show show = play(rising);
    const int expected[kPartCount] = {12, 18, 16, 16};
    for (int p = 0; p < kPartCount; ++p) {
        EXPECT_EQ(show.palettes[p], 1) << "part " << p + 1;
        EXPECT_EQ(show.frames[p], expected[p]) << "part " << p + 1;
    }
    ASSERT_EQ(show.waited.size(), 62u);
    for (int n = 0; n < 62; ++n) {
        const bool passes = n == 11 || n == 29 || n == 45 || n == 61;
        EXPECT_EQ(show.waited[n], !passes) << "frame " << n;
    }
}

TEST(Sequencer, EscAndEarlyPositions)
{
    struct Case {
        const char *what;
        std::function<uint32_t(int)> position;
        int escFrame;
        int frames[kPartCount];
        bool lastFrameWaited;
    };
    const Case cases[] = {
        // ESC in part 2: its frame is drawn and paced, then no later part draws.
        {"ESC in part 2", rising, 14, {12, 3, 0, 0}, true},
        // ESC in the very frame that passes the threshold: no wait either.
        {"ESC on part 2's last frame", rising, 29, {12, 18, 0, 0}, false},
        // Part 1 looks at ESC only after a frame; it still paces that frame.
        {"ESC in part 1", [](int) { return 0u; }, 3, {4, 0, 0, 0}, true},
        {"ESC on part 1's last frame", rising, 11, {12, 0, 0, 0}, false},
        {"ESC in part 4", rising, 46, {12, 18, 16, 1}, true},
        // A position already past every threshold: one frame per part.
        {"position past all thresholds", [](int) { return 100u; }, -1, {1, 1, 1, 1}, false},
        // The comparison is unsigned: 2^31 is far above, not negative.
        {"position 2^31", [](int) { return 0x80000000u; }, -1, {1, 1, 1, 1}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Show show = play(c.position, escBefore(c.escFrame));
        for (int p = 0; p < kPartCount; ++p) {
            EXPECT_EQ(show.palettes[p], 1) << "part " << p + 1;
            EXPECT_EQ(show.frames[p], c.frames[p]) << "part " << p + 1;
        }
        ASSERT_FALSE(show.waited.empty());
        EXPECT_EQ(show.waited.back(), c.lastFrameWaited);
    }
}

// A tune that never gets past order 60 (61 orders or fewer, looping) still
// ends the show: part 4 stops after 1500 frames, each of them paced.
TEST(Sequencer, LastPartStopsAfter1500Frames)
{
    const Show show = play([](int n) { return n < 46 ? uint32_t(n) : 60u; });
    EXPECT_EQ(show.frames[3], 1500);
    for (size_t n = 46; n < show.waited.size(); ++n)
        ASSERT_TRUE(show.waited[n]) << "frame " << n;
}

// A key other than ESC is read and ignored, one key per frame, so ESC
// behind two other keys ends part 2 two frames later.
TEST(Sequencer, OtherKeysDelayEsc)
{
    const Show show = play(rising, {{14, {int('a'), int('b'), 27}}});
    EXPECT_EQ(show.frames[1], 5); // frames 12..16: ESC read during the third after the keys
    EXPECT_EQ(show.frames[2] + show.frames[3], 0);
}

TEST(Sequencer, NothingIsDrawnBeforeThePartIsEntered)
{
    PartSequencer seq;
    EXPECT_FALSE(seq.frameDue());
    EXPECT_EQ(seq.part(), 0);
    seq.enter();
    EXPECT_TRUE(seq.frameDue());
    EXPECT_DOUBLE_EQ(seq.period(), 0.025);
}

TEST(Pacing, WaitsUntilThePeriodHasPassed)
{
    // A clock that advances 0.01 s per reading, from 1.0.
    int reads = 0;
    double now = 1.0;
    waitFramePeriod([&] { ++reads; now += 0.01; return now; }, 1.0, 0.035);
    EXPECT_GE(now - 1.0, 0.035);
    EXPECT_EQ(reads, 4); // 1.01 1.02 1.03 1.04: the first at or past 1.035
}

TEST(Pacing, NotANumberEndsTheWait)
{
    int reads = 0;
    waitFramePeriod([&] { ++reads; return std::nan(""); }, 0.0, 0.025);
    EXPECT_EQ(reads, 1);
    reads = 0;
    waitFramePeriod([&] { ++reads; return 5.0; }, std::nan(""), 0.025);
    EXPECT_EQ(reads, 1);
}

TEST(Pacing, FramesNeverStartEarlyOnTheRealTimer)
{
    Timer timer;
    timer.start();
    PacedClock clock(timer);
    for (const PartRule &part : kParts) {
        const double before = timer.time(); // at or before the clock's own reading
        clock.frameStarts();
        clock.waitPeriod(part.period);
        EXPECT_GE(timer.time() - before, part.period);
    }
}

// How long frames take to reach the screen: the median of the last 15.
TEST(ShowingTime, MedianOfTheRecentFrames)
{
    const double nan = std::nan("");
    struct Case {
        const char *what;
        std::vector<double> frames; // seconds, oldest first
        double typical;
    };
    const std::vector<double> fast(14, 0.004);
    std::vector<double> slowThenFast(15, 0.030);
    slowThenFast.insert(slowThenFast.end(), 15, 0.004);
    std::vector<double> fastThenSlow(15, 0.004);
    fastThenSlow.insert(fastThenSlow.end(), 8, 0.030);
    const Case cases[] = {
        {"no frame yet", {}, 0.0},
        {"one frame", {0.005}, 0.005},
        {"a few, unsorted", {0.009, 0.004, 0.006}, 0.006},
        {"one slow frame among fast ones", [&] { auto v = fast; v.push_back(0.050); return v; }(), 0.004},
        {"slow frames long gone", slowThenFast, 0.004},
        {"the display slowed down for good", fastThenSlow, 0.030},
        {"negative and unknown figures count as 0", {nan, -1.0, 0.003}, 0.0},
    };
    for (const Case &c : cases) {
        ShowingTime showing;
        for (double f : c.frames)
            showing.add(f);
        EXPECT_DOUBLE_EQ(showing.typical(), c.typical) << c.what;
    }
}

// Show time in seconds, each frame on screen `lead` after its start (or,
// with a `refresh`, at the first display refresh at or after its start),
// and a tune whose order 11 (past part 1's threshold) is heard from
// `orderAt` on.
struct TimedFrontEnd : FrameClock, SongPosition {
    double lead = 0.0, refresh = 0.0, orderAt = 0.0;
    double now = 0.0, frameAt = 0.0;
    double onScreen(double start) const
    {
        return refresh > 0.0 ? std::ceil(start / refresh - 1e-9) * refresh : start + lead;
    }
    void frameStarts() override { frameAt = now; }
    void waitPeriod(double period) override { now = frameAt + period; }
    double screenLead() override { return onScreen(frameAt) - frameAt; }
    double screenGap(double period) override { return onScreen(frameAt + period) - onScreen(frameAt); }
    uint32_t heardIn(double ahead) override { return frameAt + ahead >= orderAt ? 11 : 10; }
};

// Whatever a front end's screen lead and wherever the order falls between
// two frames, the next part's first frame is on screen within half a
// period of the order being heard: the driver's one rule for every front end.
// Where the display shows frames only at its refreshes (25 ms frames at
// 60 Hz come 16.7 or 33.3 ms apart), within half the gap around the order.
TEST(Sequencer, APartChangesOnTheFrameNearestItsOrder)
{
    const double period = kParts[0].period;
    struct Case {
        double lead, refresh, bound;
    };
    const Case cases[] = {
        {0.0, 0.0, period / 2},
        {0.004, 0.0, period / 2},
        {0.031, 0.0, period / 2},
        {0.0, 1.0 / 60, 1.0 / 60},
    };
    for (const Case &c : cases) {
        for (int k = 0; k < 20; ++k) { // 50 ms: the 25 ms frames and 60 Hz refreshes come round again
            TimedFrontEnd front;
            front.lead = c.lead;
            front.refresh = c.refresh;
            front.orderAt = 0.5 + k * period / 10;
            auto driver = std::make_unique<FrameDriver>(Seeds::Restart, 0, 1);
            driver->buildPalettes();
            auto console = std::make_unique<MemoryConsole>();
            while (driver->step({*console, front, front}) != FrameDriver::Step::Finished && driver->shownPart() == 0)
                ASSERT_LT(front.now, 2.0) << "part 1 does not end";
            const double onScreen = front.onScreen(front.frameAt);
            EXPECT_LE(std::abs(onScreen - front.orderAt), c.bound + 1e-9)
                << "lead " << c.lead << " s, refresh " << c.refresh << " s, order heard at " << front.orderAt
                << " s, part 2 seen at " << onScreen;
        }
    }
}

// A part run alone follows the same rules: the last part stops at its cap.
TEST(Sequencer, PartAloneKeepsTheLastPartsFrameCap)
{
    auto plasma = std::make_unique<PartAlone>(kPartCount - 1);
    int frames = 0;
    while (frames < 2000 && plasma->next())
        ++frames;
    EXPECT_EQ(frames, kParts[kPartCount - 1].frameCap);
    EXPECT_EQ(plasma->frame(), frames - 1);
}
