#include "main.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "console/console.h"
#include "eff.h"
#include "eff1.h"
#include "eff2.h"
#include "eff3.h"
#include "eff4.h"
#include "embedded.h"
#include "parts.h"
#include "sound/sound.h"

void MIDASerror()
{
    std::printf("\nMIDAS error: %s\n", MIDASgetErrorMessage(MIDASgetLastError()));
    if (!MIDASclose())
        std::printf("\nBIG PANIC! MIDASclose Failed: %s\n", MIDASgetErrorMessage(MIDASgetLastError()));
    std::exit(1);
}

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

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

// Both get the palette: the console for a palettised display, the surface
// to convert its indices while copying to a direct-colour one.
void enterPart(eff *e, Console &console, Surface &surface)
{
    const Palette *p = e->getpal();
    console.palette(*p);
    surface.palette(*p);
}

// The four parts in order. Each runs frames until the song position passes
// its threshold, ESC is read, or (the last part) its frame cap is reached;
// the rules are PartSequencer's, this loop only does and times the work.
void playParts(eff *const effects[kPartCount], Console &console, Surface &surface,
               Timer &timer, MIDASmodulePlayHandle playing)
{
    const Area whole(0, 0, kWidth, kHeight);
    MIDASplayStatus status{};
    PartSequencer seq;
    while (!seq.finished()) {
        eff *e = effects[seq.part()];
        enterPart(e, console, surface);
        seq.enter();
        // frameDue() holds each part's loop shape: the first part looks at
        // the ESC flag after every frame, the others before every frame,
        // and the last also stops after its frame cap.
        while (seq.frameDue()) {
            const double t0 = timer.time();
            if (e->ESCkey(console))
                seq.escape(); // the frame still runs to its end
            e->setsurface(&surface);
            e->play();
            surface.unlock();
            surface.copy(console, whole, whole);
            console.update();
            surface.clear();
            MIDASgetPlayStatus(playing, &status);
            if (!seq.frameDone(status.position))
                break; // threshold passed: the next part starts at once
            waitFramePeriod([&timer] { return timer.time(); }, t0, seq.period());
        }
    }
}

// The show from start to end; the console's errors end it as they come.
int playShow()
{
    const PlayingTune tune = startSound();

    try {
        eff *const effects[kPartCount] = {new eff1, new eff2, new eff3, new eff4};
        {
            // Declared in start-up order, so they are destroyed as the show
            // ends: surface, timer, console, pixel format.
            Format format(8);
            Console console;
            Timer timer;
            Vpcxloada(64000, reinterpret_cast<char *>(Vpismo), reinterpret_cast<const char *>(pismo),
                      pismo_size);
            Surface surface(kWidth, kHeight, format);
            console.option("windowed output");
            console.open("Korviltane - Zentu 1999", kWidth, kHeight, format, 0);
            for (eff *e : effects)
                e->genpal();
            timer.start();

            playParts(effects, console, surface, timer, tune.handle);

            for (eff *e : effects)
                delete e;
            console.close();
            timer.stop();
        }
    } catch (const Error &error) {
        error.report();
    }

    stopSound(tune);
    return 0;
}

} // namespace

int korviltane_main()
{
    // Whatever else goes wrong (running out of memory, say) ends the show
    // with a message like the console's own, never in std::terminate.
    try {
        return playShow();
    } catch (const std::exception &e) {
        Error(e.what()).report();
    }
}
