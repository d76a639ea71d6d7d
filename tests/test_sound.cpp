// The heard-position log, the real-time player and the sound-system
// operations, on outputs that need no sound card: SDL's "dummy" audio
// driver and the player's own silent output.

#include "sound/handover.h"
#include "sound/output_delay.h"
#include "sound/output.h"
#include "sound/player.h"
#include "sound/sdl_output.h"
#include "sound/sound.h"
#include "sound/tune.h"
#include "xm_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kChunk = PositionLog::kChunkFrames;

TEST(HeardPosition, FrameIsKeptWithinTheRecordedChunks)
{
    struct Case {
        uint64_t frame, first, last, kept;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {5 * kChunk + 10, 0, 10, 5 * kChunk + 10},
        {10 * kChunk + kChunk - 1, 0, 10, 10 * kChunk + kChunk - 1},  // the newest chunk's last frame
        {20 * kChunk, 0, 10, 11 * kChunk - 1},                        // not yet recorded: where the newest ends
        {5 * kChunk, 3, 10, 5 * kChunk},
        {2 * kChunk + 7, 3, 10, 3 * kChunk},                          // before the tune: its first frame
        {30 * kChunk + 100, 30, 30, 30 * kChunk + 100},               // a new tune, only its start recorded
        {29 * kChunk, 30, 12, 30 * kChunk},                           // last still from the tune before
    };
    for (const Case &c : cases)
        EXPECT_EQ(recordedFrame(c.frame, c.first, c.last), c.kept)
            << "frame " << c.frame << ", chunks " << c.first << ".." << c.last;
}

TEST(HeardPosition, LogGivesThePositionAtTheExactFrame)
{
    PositionLog log;
    const TunePosition a{3, 1, 62, 0}, b{3, 1, 63, 0}, c{4, 2, 0, 0}, d{0, 0, 0, 1};
    log.start(100, a);
    log.record(101, a, PositionChange{117, b});  // a row starts inside the chunk
    log.record(102, b);
    log.record(103, b, PositionChange{0, c});    // on the chunk's first frame
    log.record(104, c, PositionChange{kChunk - 1, d});  // on its last: the song restarts
    struct Case {
        uint64_t frame;
        TunePosition at;
    };
    const Case cases[] = {
        {0, a},                          // before the tune: its start
        {100 * kChunk, a},
        {101 * kChunk + 116, a},
        {101 * kChunk + 117, b},
        {102 * kChunk + kChunk - 1, b},
        {103 * kChunk, c},
        {104 * kChunk + kChunk - 2, c},
        {104 * kChunk + kChunk - 1, d},
        {900 * kChunk, d},               // not yet mixed: where the newest chunk ends
    };
    for (const Case &k : cases)
        EXPECT_EQ(log.at(k.frame), k.at) << "frame " << k.frame << " (chunk " << k.frame / kChunk << " + "
                                         << k.frame % kChunk << ")";

    // A reader that fell a whole log behind the writer gets the newest
    // position, never a stale slot's.
    const TunePosition e{9, 9, 9, 9};
    log.record(101 + PositionLog::kSlots, e);
    EXPECT_EQ(log.at(101 * kChunk + 200), e);
}

TEST(HeardPosition, LogKeepsTheFieldsOfEveryXmPosition)
{
    PositionLog log;
    const TunePosition largest{255, 255, 255, 16383};
    log.start(7, largest);
    EXPECT_EQ(log.at(7 * kChunk), largest);
    log.record(8, largest, PositionChange{kChunk - 1, {1, 2, 3, 100000}});  // loop count saturates
    EXPECT_EQ(log.at(8 * kChunk + kChunk - 1), (TunePosition{1, 2, 3, 16383}));
}

// The frame heard, from the output's latest hand-over; 48 frames a ms.
TEST(HeardPosition, FrameFromTheLatestHandover)
{
    constexpr int64_t ms = 1'000'000;  // nanoseconds
    constexpr int64_t rate = 48000;
    struct Case {
        const char *what;
        Handover last;
        int64_t now;
        uint64_t start, heard;
    };
    const Case cases[] = {
        {"before the first callback: the tune's start", {}, 500 * ms, 0, 0},
        {"before the first callback, a tune started later", {}, 500 * ms, 4800, 4800},
        {"just after a callback: its first frame", {1000 * ms, 10240, 11264, 0}, 1000 * ms, 0, 10240},
        {"10 ms into the buffer", {1000 * ms, 10240, 11264, 0}, 1010 * ms, 0, 10240 + 480},
        {"past the buffer's end: held at the end", {1000 * ms, 10240, 11264, 0}, 1100 * ms, 0, 11264},
        {"long after: still held", {1000 * ms, 10240, 11264, 0}, 100000 * ms, 0, 11264},
        {"the device delay holds the sound back", {1000 * ms, 10240, 11264, 1008}, 1010 * ms, 0, 10240 + 480 - 1008},
        {"a listener's later sound adds to it", {1000 * ms, 10240, 11264, 1008 + 9600}, 1100 * ms, 0, 10240 + 4800 - 10608},
        {"a negative offset runs ahead", {1000 * ms, 10240, 11264, -960}, 1001 * ms, 0, 10240 + 48 + 960},
        // A listener 200 ms ahead of the output: into the sound mixed past the buffer.
        {"far ahead: past the buffer", {1000 * ms, 10240, 11264, -9600}, 1001 * ms, 0, 10240 + 48 + 9600},
        {"far ahead, long after: held the lead past the end", {1000 * ms, 10240, 11264, -9600}, 1100 * ms, 0, 11264 + 9600},
        {"a delay before the stream's start: the start", {10 * ms, 0, 1024, 4800}, 20 * ms, 0, 0},
        {"a callback from the tune before: the new start", {1000 * ms, 10240, 11264, 0}, 1010 * ms, 12000, 12000},
        {"the clock running behind the time stamp", {1000 * ms, 10240, 11264, 0}, 900 * ms, 0, 10240},
        {"a clock output: on to what is mixed", {1000 * ms, 20000, 31520, 0}, 1200 * ms, 0, 20000 + 9600},
    };
    for (const Case &c : cases)
        EXPECT_EQ(heardFrame(c.last, c.now, rate, c.start), c.heard) << c.what;
}

TEST(OutputTurn, TakenOnlyWhenFreeAndHeldByTheSideOrTheOneItTakesFrom)
{
    using Side = OutputTurn::Side;
    struct Case {
        const char *what;
        Side held;
        bool busy;
        Side side, from;
        bool taken;
        Side holderAfter;
    };
    const Case cases[] = {
        {"a callback, the device holding the turn", Side::Device, false, Side::Device, Side::Clock, true, Side::Device},
        {"a callback after a stall takes it back", Side::Clock, false, Side::Device, Side::Clock, true, Side::Device},
        {"a stall hands it to the clock", Side::Device, false, Side::Clock, Side::Device, true, Side::Clock},
        {"a clock round, the clock holding it", Side::Clock, false, Side::Clock, Side::Clock, true, Side::Clock},
        {"a clock round after the device took it back", Side::Device, false, Side::Clock, Side::Clock, false, Side::Device},
        {"a stall seen during a callback", Side::Device, true, Side::Clock, Side::Device, false, Side::Device},
        {"a callback during a clock round", Side::Clock, true, Side::Device, Side::Clock, false, Side::Clock},
        {"a clock round while busy", Side::Clock, true, Side::Clock, Side::Clock, false, Side::Clock},
    };
    for (const Case &c : cases) {
        OutputTurn turn;
        turn.reset(c.held);
        if (c.busy) {
            ASSERT_TRUE(turn.tryTake(c.held, c.held)) << c.what;
        }
        EXPECT_EQ(turn.tryTake(c.side, c.from), c.taken) << c.what;
        EXPECT_EQ(turn.holder(), c.holderAfter) << c.what;
        if (c.taken) {
            EXPECT_FALSE(turn.tryTake(c.side, c.side)) << c.what << ": busy until released";
            turn.release(c.side);
            EXPECT_TRUE(turn.tryTake(c.side, c.side)) << c.what << ": free once released";
        }
    }
}

// The stall watch against the output's calls, in every order they can
// interleave: the record's reads return what the watch would see at each
// look, so a call that finished between the first look and the turn being
// taken is the second read's fresh hand-over.
TEST(OutputTurn, TheClockTakesOverOnlyAnOutputStalledWhenTheTurnIsTaken)
{
    using Side = OutputTurn::Side;
    constexpr int64_t ms = 1'000'000, now = 1000 * ms, stall = 64 * ms;
    constexpr int64_t stale = now - 100 * ms, fresh = now - 1 * ms;
    struct ScriptedRecord {
        std::vector<int64_t> looks; // the hand-over's time at each read
        mutable size_t reads = 0;
        Handover read() const
        {
            Handover h;
            h.nanos = looks[std::min(reads++, looks.size() - 1)];
            return h;
        }
    };
    struct Case {
        const char *what;
        std::vector<int64_t> looks;
        bool gone, callUnderWay, takenOver;
    };
    const Case cases[] = {
        {"calling on time", {fresh}, false, false, false},
        {"silent past its stall time", {stale, stale}, false, false, true},
        {"a call finished between the look and the take", {stale, fresh}, false, false, false},
        {"a call under way when the watch looks", {stale}, false, true, false},
        {"gone, however fresh its last call", {fresh}, true, false, true},
    };
    for (const Case &c : cases) {
        OutputTurn turn;
        turn.reset(Side::Device);
        if (c.callUnderWay) {
            ASSERT_TRUE(turn.tryTake(Side::Device, Side::Clock)) << c.what;
        }
        const ScriptedRecord record{c.looks};
        const bool taken = takeFromStalledOutput(turn, record, now, stall, c.gone);
        EXPECT_EQ(taken, c.takenOver) << c.what;
        if (c.callUnderWay) {
            turn.release(Side::Device);
        }
        EXPECT_EQ(turn.holder(), c.takenOver ? Side::Clock : Side::Device) << c.what;
        // Taken, it is busy until the clock has handed over; else it is free.
        EXPECT_EQ(turn.tryTake(turn.holder(), turn.holder()), !c.takenOver) << c.what;
    }
}

// Which outputs are tried, by the driver asked for and the server found.
TEST(OutputChoice, TheNamedDriverThenTheServerThatRunsThenSdl)
{
    using K = OutputKind;
    struct Case {
        const char *requested, *server;
        std::vector<OutputKind> order;
    };
    const Case cases[] = {
        {"", "pulseaudio", {K::Pulse, K::Sdl}},
        {"", "PulseAudio (on PipeWire 0.3.65)", {K::PipeWire, K::Pulse, K::Sdl}},
        {"", "", {K::PipeWire, K::Sdl}},
        {"pipewire", "pulseaudio", {K::PipeWire, K::Sdl}},
        {"pulseaudio", "PulseAudio (on PipeWire 0.3.65)", {K::Pulse, K::Sdl}},
        {"pulse", "", {K::Pulse, K::Sdl}},
        {"alsa", "pulseaudio", {K::Sdl}},
        {"disk", "", {K::Sdl}},
    };
    for (const Case &c : cases) {
        const OutputPlan plan = planOutputs(c.requested, c.server);
        EXPECT_EQ(std::vector<OutputKind>(plan.order, plan.order + plan.count), c.order)
            << "'" << c.requested << "' on '" << c.server << "'";
    }
}

TEST(HeardPosition, HandoverIsNeverReadHalfWritten)
{
    HandoverRecord record;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int64_t k = 1; k <= 200000; ++k)
            record.publish({k, uint64_t(2 * k), uint64_t(3 * k), -k});
        done = true;
    });
    size_t reads = 0, torn = 0;
    while (!done) {
        Handover h = record.read();
        torn += h.first != uint64_t(2 * h.nanos) || h.end != uint64_t(3 * h.nanos) || h.delay != -h.nanos;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
    EXPECT_EQ(record.read(), (Handover{200000, 400000, 600000, -200000}));
}

TEST(OutputDelay, MeasuredDriversByTheirFiguresOthersOneBuffer)
{
    // At 48 kHz with 1024-frame buffers: the measured drivers by their
    // table, any other one buffer.
    struct Case {
        const char *driver;
        int64_t frames;
    };
    for (const Case &c : std::vector<Case>{
             {"pipewire", 21 * 48}, {"pulseaudio", 18 * 48}, {"disk", 0}, {"dummy", 0}, {"alsa", 1024}, {"", 1024}})
        EXPECT_EQ(driverDelayFrames(c.driver, 1024, 48000), c.frames) << c.driver;
    EXPECT_EQ(driverDelayFrames("alsa", 512, 44100), 512);
}

TEST(OutputDelay, ListenerOffsetIsAWholeNumberOfMillisecondsInRange)
{
    struct Case {
        const char *text;
        std::optional<int> ms;
    };
    const Case cases[] = {
        {"0", 0}, {"150", 150}, {"+150", 150}, {"-40", -40}, {"1000", 1000}, {"-1000", -1000},
        {"1001", std::nullopt}, {"-1001", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"+-5", std::nullopt},
        {"12ms", std::nullopt}, {" 12", std::nullopt}, {"1.5", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const Case &c : cases) {
        std::string problem;
        EXPECT_EQ(parseOffsetMs(c.text, problem), c.ms) << "\"" << c.text << "\"";
        EXPECT_EQ(problem.empty(), c.ms.has_value()) << "\"" << c.text << "\": " << problem;
    }
    std::string problem;
    parseOffsetMs("soon", problem);
    EXPECT_EQ(problem, "KORVILTANE_AUDIO_OFFSET_MS ignored: it must be a whole number of milliseconds from -1000 to 1000");
}

// Polls `done` until it holds; gives up only after a minute, so that a
// slow or loaded machine still passes.
template <class Done>
bool eventually(Done done)
{
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(Player, SilentOutputKeepsTheTuneGoingInRealTime)
{
    Tune tune;
    ASSERT_TRUE(tune.openBytes("test.xm", makeXm()));
    tune.setLooping(true);
    Player player;
    std::string notice, error;
    ASSERT_TRUE(player.open(Player::Output::Silent, notice, error)) << error;
    EXPECT_TRUE(player.silent());
    EXPECT_EQ(notice, "");
    ASSERT_TRUE(player.startThread(std::chrono::milliseconds(20), error)) << error;
    player.play(&tune);
    EXPECT_TRUE(eventually([&] { return player.heard().order == 2; }));
    EXPECT_TRUE(eventually([&] { return player.heard().loops >= 1; }));

    player.stop();
    uint64_t taken = player.framesTaken();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(player.framesTaken(), taken) << "a stopped tune leaves nothing to take";
    player.close();
    EXPECT_FALSE(player.threadRunning());
}

// Sets an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name(name)
    {
        if (const char *old = std::getenv(name))
            saved = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char *name;
    std::optional<std::string> saved;
};

// A fresh directory holding the tune as "korvil.xm", current for the test.
class SoundSystem : public InScratchDirectory {
protected:
    void SetUp() override
    {
        InScratchDirectory::SetUp();
        std::vector<uint8_t> xm = makeXm();
        std::ofstream("korvil.xm", std::ios::binary).write(reinterpret_cast<const char *>(xm.data()), std::streamsize(xm.size()));
    }
    void TearDown() override
    {
        EXPECT_TRUE(MIDASclose());
        InScratchDirectory::TearDown();
    }
    static std::string lastError() { return MIDASgetErrorMessage(MIDASgetLastError()); }

    // The driver's start-up: the tune in korvil.xm playing, looped.
    static void startPlaying(MIDASmodule &module, MIDASmodulePlayHandle &handle)
    {
        ASSERT_TRUE(MIDASstartup());
        ASSERT_TRUE(MIDASinit()) << lastError();
        ASSERT_TRUE(MIDASstartBackgroundPlay(0)) << lastError();
        module = MIDASloadModule("korvil.xm");
        ASSERT_NE(module, nullptr) << lastError();
        handle = MIDASplayModule(module, 1);
        ASSERT_NE(handle, 0u) << lastError();
    }

    // The driver's whole sequence; the tune must be heard moving on.
    static void playThrough()
    {
        MIDASmodule module = nullptr;
        MIDASmodulePlayHandle handle = 0;
        ASSERT_NO_FATAL_FAILURE(startPlaying(module, handle));
        MIDASplayStatus status{};
        EXPECT_TRUE(eventually([&] { return MIDASgetPlayStatus(handle, &status) && status.position == 2; }));
        EXPECT_TRUE(eventually([&] { return MIDASgetPlayStatus(handle, &status) && status.loopCount >= 1; }));
        EXPECT_TRUE(MIDASstopModule(handle)) << lastError();
        EXPECT_TRUE(MIDASfreeModule(module)) << lastError();
        EXPECT_TRUE(MIDASstopBackgroundPlay()) << lastError();
        EXPECT_TRUE(MIDASclose()) << lastError();
        EXPECT_FALSE(MIDASgetPlayStatus(handle, &status));
    }

};

TEST_F(SoundSystem, PlaysOnTheAudioDevice)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    testing::internal::CaptureStderr();
    playThrough();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SoundSystem, WithoutAudioOutputPlaysSilentlyInStep)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-audio-driver");
    testing::internal::CaptureStderr();
    playThrough();
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("korviltane: no audio output (", 0), 0u) << printed;
    EXPECT_NE(printed.find("), playing silently\n"), std::string::npos) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

// Read just after the status of now, the status 80 ms ahead is never
// behind it, is at the next order whenever one starts within those 80 ms,
// and at the same one otherwise: with 160 ms orders, both are seen.
TEST_F(SoundSystem, StatusAheadIsWhatWillBeHeardThen)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    TestXm longOrders;
    longOrders.rows = 16; // 16 rows of 10 ms
    std::vector<uint8_t> xm = makeXm(longOrders);
    std::ofstream("korvil.xm", std::ios::binary).write(reinterpret_cast<const char *>(xm.data()), std::streamsize(xm.size()));
    MIDASmodule module = nullptr;
    MIDASmodulePlayHandle handle = 0;
    ASSERT_NO_FATAL_FAILURE(startPlaying(module, handle));
    // Orders counted over the loops, so that a loop's end compares too.
    auto along = [&](const MIDASplayStatus &s) { return int64_t(s.loopCount) * longOrders.orders + s.position; };
    int same = 0, next = 0;
    EXPECT_TRUE(eventually([&] {
        MIDASplayStatus now{}, ahead{};
        EXPECT_TRUE(MIDASgetPlayStatus(handle, &now));
        EXPECT_TRUE(soundStatusAhead(handle, 0.080, &ahead));
        EXPECT_LE(along(now), along(ahead));
        EXPECT_LE(along(ahead), along(now) + 1) << "80 ms cannot pass a whole 160 ms order";
        (along(ahead) == along(now) ? same : next) += 1;
        return same >= 10 && next >= 10;
    }));
    MIDASplayStatus ahead{};
    EXPECT_FALSE(soundStatusAhead(handle + 1, 0.080, &ahead));
    EXPECT_EQ(lastError(), "not the play handle of the playing tune");
    EXPECT_FALSE(soundStatusAhead(handle, 0.080, nullptr));
    for (double odd : {-1.0, std::nan(""), 1e300})
        EXPECT_TRUE(soundStatusAhead(handle, odd, &ahead)) << odd;
}

TEST_F(SoundSystem, BadModuleIsRefusedWithItsCause)
{
    unlink("korvil.xm");
    EXPECT_EQ(MIDASloadModule("korvil.xm"), nullptr);
    EXPECT_NE(MIDASgetLastError(), 0);
    EXPECT_EQ(lastError(), "korvil.xm: no such file in the current directory");

    std::ofstream("korvil.xm") << "not a tune";
    EXPECT_EQ(MIDASloadModule("korvil.xm"), nullptr);
    EXPECT_EQ(lastError(), "korvil.xm: not an Extended Module (XM) file");
    EXPECT_EQ(MIDASloadModule(nullptr), nullptr);
    EXPECT_EQ(lastError(), "no module file name given");
}

TEST_F(SoundSystem, RefusesCallsOutOfTurn)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    MIDASmodule module = MIDASloadModule("korvil.xm");
    ASSERT_NE(module, nullptr) << lastError();
    EXPECT_EQ(MIDASplayModule(module, 1), 0u);
    EXPECT_EQ(lastError(), "the sound system is not initialised");
    EXPECT_FALSE(MIDASstartBackgroundPlay(0));

    ASSERT_TRUE(MIDASinit()) << lastError();
    EXPECT_FALSE(MIDASinit());
    EXPECT_EQ(lastError(), "the sound system is already initialised");
    EXPECT_FALSE(MIDASstopBackgroundPlay());
    EXPECT_EQ(lastError(), "background play is not running");

    MIDASmodulePlayHandle handle = MIDASplayModule(module, 1);
    ASSERT_NE(handle, 0u) << lastError();
    EXPECT_EQ(MIDASplayModule(module, 1), 0u);
    EXPECT_EQ(lastError(), "a tune is already playing");
    MIDASplayStatus status{};
    EXPECT_FALSE(MIDASgetPlayStatus(handle + 1, &status));
    EXPECT_EQ(lastError(), "not the play handle of the playing tune");
    EXPECT_FALSE(MIDASstopModule(handle + 1));
    EXPECT_TRUE(MIDASgetPlayStatus(handle, &status));
    EXPECT_EQ(status.position, 0u) << "without background play the tune waits at its start";

    // Freeing a playing module stops it first.
    EXPECT_TRUE(MIDASfreeModule(module));
    EXPECT_FALSE(MIDASgetPlayStatus(handle, &status));
    EXPECT_FALSE(MIDASfreeModule(module));
    EXPECT_EQ(lastError(), "not a module handle of the sound system");
}

size_t threadCount()
{
    size_t n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST_F(SoundSystem, CloseStopsEverythingStillRunning)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    // Counted once the sound system has run: a sanitizer's runtime starts a
    // thread of its own when the program first makes one.
    ASSERT_TRUE(MIDASinit()) << lastError();
    ASSERT_TRUE(MIDASstartBackgroundPlay(0)) << lastError();
    ASSERT_TRUE(MIDASclose());
    size_t before = threadCount();
    MIDASmodule module = nullptr;
    MIDASmodulePlayHandle handle = 0;
    ASSERT_NO_FATAL_FAILURE(startPlaying(module, handle));
    EXPECT_GT(threadCount(), before);

    EXPECT_TRUE(MIDASclose());
    EXPECT_EQ(threadCount(), before) << "the player thread and the audio device's thread have ended";
    MIDASplayStatus status{};
    EXPECT_FALSE(MIDASgetPlayStatus(handle, &status));
    EXPECT_FALSE(MIDASfreeModule(module)) << "closing freed the module";
    EXPECT_TRUE(MIDASclose()) << "closing twice is harmless";

    // And the sound system starts again after a close.
    ASSERT_TRUE(MIDASinit()) << lastError();
    ASSERT_TRUE(MIDASstartBackgroundPlay(0)) << lastError();
    EXPECT_TRUE(MIDASclose());
}

// A device that stops taking sound: SDL's file driver writing into a pipe
// that the test stops reading. The clock must carry the heard position on,
// and give the sound back when the device takes it again.
class StalledDevice : public InScratchDirectory {
protected:
    void SetUp() override
    {
        InScratchDirectory::SetUp();
        ASSERT_EQ(mkfifo("sound.pipe", 0600), 0);
        reader = std::thread([this] {
            int fd = ::open("sound.pipe", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            std::vector<char> buffer(1 << 16);
            for (;;) {
                if (!reading) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                if (::read(fd, buffer.data(), buffer.size()) <= 0)
                    break;  // the writer closed the pipe
            }
            ::close(fd);
        });
    }
    void TearDown() override
    {
        reading = true;  // the device's last writes must not block its closing
        player.close();
        if (reader.joinable())
            reader.join();
        InScratchDirectory::TearDown();
    }

    std::atomic<bool> reading{true};
    std::thread reader;
    Tune tune; // outlives the player's mixing, which TearDown stops
    Player player;
};

TEST_F(StalledDevice, ClockCarriesTheHeardPositionOnAndGivesItBack)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", "sound.pipe");
    ASSERT_TRUE(tune.openBytes("test.xm", makeXm()));
    tune.setLooping(true);
    std::string notice, error;
    ASSERT_TRUE(player.open(Player::Output::Automatic, notice, error)) << error;
    ASSERT_FALSE(player.silent()) << notice;
    ASSERT_TRUE(player.startThread(std::chrono::milliseconds(20), error)) << error;
    player.play(&tune);
    EXPECT_TRUE(eventually([&] { return player.heardFrameNow() > 4800; }));
    EXPECT_FALSE(player.clockDriven());

    reading = false;  // the pipe fills, the device's writes block
    EXPECT_TRUE(eventually([&] { return player.clockDriven(); }));
    const auto since = std::chrono::steady_clock::now();
    const uint64_t from = player.heardFrameNow();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    const double heard = double(player.heardFrameNow() - from) / Tune::kRate;
    // The clock drains by the wall clock; only a starved mixing thread
    // could leave less mixed to hear (a loaded machine can starve it for
    // half a second), while without the clock the position stands still.
    EXPECT_GT(heard, 0.25 * seconds) << "the heard position stood still without the device";
    EXPECT_LT(heard, seconds + 0.3) << "the heard position ran ahead of the time";
    EXPECT_TRUE(player.clockDriven());

    reading = true;
    EXPECT_TRUE(eventually([&] { return !player.clockDriven(); })) << "the device calling again takes the sound back";
    const uint64_t back = player.heardFrameNow();
    EXPECT_TRUE(eventually([&] { return player.heardFrameNow() > back + 4800; }));
}

// A listener who wants the picture a second ahead of the sound (a screen
// that lags it): the heard position runs that far past what the device
// has taken, into sound mixed that much further ahead.
TEST_F(InScratchDirectory, ANegativeOffsetRunsTheHeardPositionASecondAhead)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", "sound.raw");
    Tune tune;
    ASSERT_TRUE(tune.openBytes("test.xm", makeXm()));
    tune.setLooping(true);
    auto player = std::make_unique<Player>();
    player->setListenerOffset(std::chrono::milliseconds(-1000));
    std::string notice, error;
    ASSERT_TRUE(player->open(Player::Output::Automatic, notice, error)) << error;
    ASSERT_FALSE(player->silent()) << notice;
    ASSERT_TRUE(player->startThread(std::chrono::milliseconds(20), error)) << error;
    player->play(&tune);
    ASSERT_TRUE(eventually([&] { return player->framesTaken() > 4800; }));
    const uint64_t takenBefore = player->framesTaken();
    const uint64_t heard = player->heardFrameNow();
    const uint64_t takenAfter = player->framesTaken();
    // A second ahead of the buffer being played, which may have played up
    // to a buffer and a callback's lateness beyond its start.
    EXPECT_GE(heard + 2 * SdlOutput::kDeviceFrames, takenBefore + Tune::kRate);
    EXPECT_LE(heard, takenAfter + Tune::kRate);
    EXPECT_GE(player->framesMixed(), heard) << "what the listener hears now is mixed";
    player->close();
}

} // namespace
