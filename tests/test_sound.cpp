// The heard-position log, the real-time player and the sound-system
// operations, on outputs that need no sound card: SDL's "dummy" audio
// driver and the player's own silent output.

#include "sound/player.h"
#include "sound/sound.h"
#include "sound/tune.h"
#include "xm_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint64_t kChunk = PositionLog::kChunkFrames;

TEST(HeardPosition, ChunkUnderTheListenersEar)
{
    struct Case {
        uint64_t consumed, latency, first, last, chunk;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {5 * kChunk + 10, 0, 0, 10, 5},
        {5 * kChunk + 10, kChunk, 0, 10, 4},            // the output still holds a chunk
        {5 * kChunk + 10, 11, 0, 10, 4},
        {1000, 1536, 0, 10, 0},                         // nothing taken is heard yet: the start
        {20 * kChunk, 0, 0, 10, 10},                    // not yet recorded: the newest
        {5 * kChunk, 10 * kChunk, 3, 10, 3},            // the tune began at chunk 3
        {12 * kChunk, kChunk, 3, 20, 11},
        {30 * kChunk, 2 * kChunk, 30, 30, 30},          // a new tune, only its start recorded
    };
    for (const Case &c : cases)
        EXPECT_EQ(heardChunk(c.consumed, c.latency, c.first, c.last), c.chunk)
            << c.consumed << " taken, " << c.latency << " in the output, chunks " << c.first << ".." << c.last;
}

TEST(HeardPosition, LogGivesThePositionMixedIntoTheHeardChunk)
{
    PositionLog log;
    auto at = [](uint64_t chunk) { return TunePosition{uint32_t(chunk / 8), 7, uint32_t(chunk % 8), uint32_t(chunk / 64)}; };
    log.start(100, at(100));
    for (uint64_t c = 101; c < 300; ++c)
        log.record(c, at(c));
    EXPECT_EQ(log.heard(150 * kChunk + 3, 0), at(150));
    EXPECT_EQ(log.heard(150 * kChunk + 3, 2 * kChunk), at(148));
    EXPECT_EQ(log.heard(0, 0), at(100));
    EXPECT_EQ(log.heard(400 * kChunk, kChunk), at(299));

    // A reader that fell a whole log behind the writer gets the newest
    // position, never a stale slot's.
    log.record(300 + PositionLog::kSlots, at(300 + PositionLog::kSlots));
    EXPECT_EQ(log.heard(300 * kChunk, 0), at(300 + PositionLog::kSlots));
}

TEST(HeardPosition, LogKeepsTheFieldsOfEveryXmPosition)
{
    PositionLog log;
    const TunePosition largest{255, 255, 255, 16383};
    log.start(7, largest);
    EXPECT_EQ(log.heard(7 * kChunk, 0), largest);
    log.record(8, {1, 2, 3, 100000});  // loop count saturates
    EXPECT_EQ(log.heard(8 * kChunk, 0), (TunePosition{1, 2, 3, 16383}));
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
        if (const char *before = std::getenv(name))
            old = before;
        setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (old)
            setenv(name, old->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char *name;
    std::optional<std::string> old;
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

} // namespace
