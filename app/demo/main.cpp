// The show on screen: the tune through the sound system, the frames in a
// window, paced by the console kit's timer. The tune is korvil.xm in the
// current directory; an installed program started where there is none
// plays the one installed with it.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "demo/switches.h"
#include "demo/tune_home.h"
#include "show/frame_driver.h"
#include "show/pacing.h"
#include "sound/sound.h"
#include "window/window_console.h"

namespace {

// Reports the sound system's last error on standard output and exits with 1.
[[noreturn]] void MIDASerror()
{
    std::printf("\nMIDAS error: %s\n", MIDASgetErrorMessage(MIDASgetLastError()));
    if (!MIDASclose())
        std::printf("\nBIG PANIC! MIDASclose Failed: %s\n", MIDASgetErrorMessage(MIDASgetLastError()));
    std::exit(1);
}

struct PlayingTune {
    MIDASmodule module;
    MIDASmodulePlayHandle handle;
};

// The tune plays, looped, from here on.
PlayingTune startSound()
{
    if (!MIDASstartup())
        MIDASerror();
    if (!MIDASinit())
        MIDASerror();
    if (!MIDASstartBackgroundPlay(0))
        MIDASerror();
    PlayingTune tune{};
    tune.module = MIDASloadModule("korvil.xm");
    if (!tune.module)
        MIDASerror();
    tune.handle = MIDASplayModule(tune.module, 1);
    if (!tune.handle)
        MIDASerror();
    return tune;
}

void stopSound(const PlayingTune &tune)
{
    if (!MIDASstopModule(tune.handle))
        MIDASerror();
    if (!MIDASfreeModule(tune.module))
        MIDASerror();
    if (!MIDASstopBackgroundPlay())
        MIDASerror();
    if (!MIDASclose())
        MIDASerror();
}

// The song position as the sound system will have it heard that long from now.
class HeardSong : public SongPosition {
public:
    explicit HeardSong(MIDASmodulePlayHandle playing) : playing(playing) {}
    uint32_t heardIn(double ahead) override
    {
        soundStatusAhead(playing, ahead, &status);
        return status.position;
    }

private:
    MIDASmodulePlayHandle playing;
    MIDASplayStatus status{};
};

// The listener's settings, read once at the start.
struct Settings {
    bool fullScreen;
    bool reduceFlashing;
};

Settings readSettings()
{
    return {switchedOn(kFullScreenSwitch), switchedOn(kReduceFlashingSwitch)};
}

// The show from start to end; the console's errors end it as they come.
int playShow(const Settings &settings)
{
    const PlayingTune tune = startSound();
    try {
        FrameDriver show(Seeds::AsFound); // the effects, the lettering sheet, the surface
        WindowConsole console(settings.fullScreen);
        Timer timer;
        console.option("windowed output");
        console.open(kShowTitle, kScreenWidth, kScreenHeight, Format(8), 0);
        show.buildPalettes();
        if (settings.reduceFlashing)
            show.reduceFlashing();
        timer.start();
        PacedClock clock(timer);
        HeardSong song(tune.handle);
        show.run({console, clock, song});
        console.close();
        timer.stop();
    } catch (const Error &error) {
        error.report();
    }
    stopSound(tune);
    return 0;
}

} // namespace

int main()
{
    enterInstalledTuneFolder();
    const Settings settings = readSettings();
    // Whatever else goes wrong (running out of memory, say) ends the show
    // with a message like the console's own, never in std::terminate.
    try {
        return playShow(settings);
    } catch (const std::exception &e) {
        Error(e.what()).report();
    }
}
