// The sound system's operations over the Tune renderer and the Player.
// All of them are called from one thread (the program's main thread); only
// the player's own thread and the audio device run beside it.

#include "sound/sound.h"

#include "sound/output_delay.h"
#include "sound/player.h"
#include "sound/tune.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

struct SoundModule {
    Tune tune;
};

namespace {

enum ErrorCode {
    kOk,
    kNotInitialised,
    kAlreadyInitialised,
    kNoOutput,
    kThreadFailed,
    kBackgroundPlayRunning,
    kBackgroundPlayStopped,
    kNoFileName,
    kLoadFailed,
    kUnknownModule,
    kAlreadyPlaying,
    kUnknownPlayHandle,
    kErrorCount
};

// What each code means when no detailed text is at hand.
constexpr const char *kErrorTexts[kErrorCount] = {
    "no error",
    "the sound system is not initialised",
    "the sound system is already initialised",
    "no audio output can be started",
    "the player thread cannot be started",
    "background play is already running",
    "background play is not running",
    "no module file name given",
    "the module cannot be loaded",
    "not a module handle of the sound system",
    "a tune is already playing",
    "not the play handle of the playing tune",
};

constexpr std::chrono::milliseconds kDefaultRound{20};

struct SoundSystem {
    std::unique_ptr<Player> player;  // exists from MIDASinit to MIDASclose
    std::vector<std::unique_ptr<SoundModule>> modules;
    SoundModule *playing = nullptr;
    MIDASmodulePlayHandle playHandle = 0;
    MIDASmodulePlayHandle lastHandle = 0;
    int lastError = kOk;
    std::string lastText;

    void stopPlaying()
    {
        if (player)
            player->stop();
        playing = nullptr;
        playHandle = 0;
    }

    void close()
    {
        stopPlaying();
        if (player) {
            player->close();
            player.reset();
        }
        modules.clear();
    }

    // Closing at exit too, for a program that ends without MIDASclose: the
    // player thread must not outlive the objects it mixes from.
    ~SoundSystem() { close(); }
};

SoundSystem &sound()
{
    static SoundSystem system;
    return system;
}

bool fail(ErrorCode code, std::string text = {})
{
    sound().lastError = code;
    sound().lastText = text.empty() ? kErrorTexts[code] : std::move(text);
    return false;
}

bool owns(SoundModule *module)
{
    auto &modules = sound().modules;
    return std::any_of(modules.begin(), modules.end(), [module](const auto &m) { return m.get() == module; });
}

// Pollrate counts rounds per 100 seconds; 0 means the default round.
std::chrono::milliseconds roundPeriod(unsigned pollRate)
{
    if (pollRate == 0)
        return kDefaultRound;
    auto ms = std::chrono::milliseconds(100000 / pollRate);
    // Longer rounds would let the output run dry before the next one.
    return std::clamp(ms, std::chrono::milliseconds(1), std::chrono::milliseconds(100));
}

// The listener's own offset from the environment; a bad value is ignored
// with one line saying so.
std::chrono::milliseconds listenerOffset()
{
    const char *text = std::getenv(kOffsetVariable);
    if (!text)
        return {};
    std::string problem;
    std::optional<int> ms = parseOffsetMs(text, problem);
    if (!ms) {
        std::fprintf(stderr, "korviltane: %s\n", problem.c_str());
        return {};
    }
    return std::chrono::milliseconds(*ms);
}

} // namespace

bool MIDASstartup()
{
    return true;
}

bool MIDASinit()
{
    SoundSystem &s = sound();
    if (s.player)
        return fail(kAlreadyInitialised);
    auto player = std::make_unique<Player>();
    player->setListenerOffset(listenerOffset());
    std::string notice, error;
    if (!player->open(Player::Output::Automatic, notice, error))
        return fail(kNoOutput, "no audio output can be started (" + error + ")");
    if (!notice.empty())
        std::fprintf(stderr, "korviltane: %s\n", notice.c_str());
    s.player = std::move(player);
    return true;
}

bool MIDASstartBackgroundPlay(unsigned pollRate)
{
    SoundSystem &s = sound();
    if (!s.player)
        return fail(kNotInitialised);
    if (s.player->threadRunning())
        return fail(kBackgroundPlayRunning);
    std::string error;
    if (!s.player->startThread(roundPeriod(pollRate), error))
        return fail(kThreadFailed, "the player thread cannot be started (" + error + ")");
    return true;
}

MIDASmodule MIDASloadModule(const char *fileName)
{
    if (!fileName) {
        fail(kNoFileName);
        return nullptr;
    }
    // Tune::open reports its own failures, running out of memory included;
    // this covers the module's bookkeeping around it.
    try {
        auto module = std::make_unique<SoundModule>();
        if (!module->tune.open(fileName)) {
            fail(kLoadFailed, module->tune.error());
            return nullptr;
        }
        sound().modules.push_back(std::move(module));
    } catch (const std::bad_alloc &) {
        fail(kLoadFailed, std::string(fileName) + ": not enough memory to load it");
        return nullptr;
    }
    return sound().modules.back().get();
}

MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, int loopSong)
{
    SoundSystem &s = sound();
    ErrorCode refusal = !s.player ? kNotInitialised : !owns(module) ? kUnknownModule : s.playing ? kAlreadyPlaying : kOk;
    if (refusal != kOk) {
        fail(refusal);
        return 0;
    }
    // A module played before starts again from its first order.
    module->tune.rewind(loopSong != 0);
    s.player->play(&module->tune);
    s.playing = module;
    if (++s.lastHandle == 0)  // handles are never 0
        ++s.lastHandle;
    s.playHandle = s.lastHandle;
    return s.playHandle;
}

bool MIDASgetPlayStatus(MIDASmodulePlayHandle handle, MIDASplayStatus *status)
{
    return soundStatusAhead(handle, 0.0, status);
}

bool soundStatusAhead(MIDASmodulePlayHandle handle, double seconds, MIDASplayStatus *status)
{
    SoundSystem &s = sound();
    if (handle == 0 || handle != s.playHandle || !status)
        return fail(kUnknownPlayHandle);
    // Only a finite, non-negative figure of at most a second reaches the
    // conversion (NaN fails the test too); the player keeps it to what it mixed.
    const double ahead = seconds > 0.0 ? std::min(seconds, 1.0) : 0.0;
    TunePosition heard = s.player->heardAhead(std::chrono::nanoseconds(int64_t(ahead * 1e9)));
    status->position = heard.order;
    status->pattern = heard.pattern;
    status->row = heard.row;
    status->reserved = 0;
    status->loopCount = heard.loops;
    return true;
}

bool MIDASstopModule(MIDASmodulePlayHandle handle)
{
    SoundSystem &s = sound();
    if (handle == 0 || handle != s.playHandle)
        return fail(kUnknownPlayHandle);
    s.stopPlaying();
    return true;
}

bool MIDASfreeModule(MIDASmodule module)
{
    SoundSystem &s = sound();
    if (!owns(module))
        return fail(kUnknownModule);
    if (s.playing == module)
        s.stopPlaying();
    std::erase_if(s.modules, [module](const auto &m) { return m.get() == module; });
    return true;
}

bool MIDASstopBackgroundPlay()
{
    SoundSystem &s = sound();
    if (!s.player || !s.player->threadRunning())
        return fail(kBackgroundPlayStopped);
    s.player->stopThread();
    return true;
}

bool MIDASclose()
{
    sound().close();
    return true;
}

int MIDASgetLastError()
{
    return sound().lastError;
}

const char *MIDASgetErrorMessage(int errorCode)
{
    SoundSystem &s = sound();
    if (errorCode == s.lastError && !s.lastText.empty())
        return s.lastText.c_str();
    if (errorCode < 0 || errorCode >= kErrorCount)
        return "unknown error";
    return kErrorTexts[errorCode];
}
