#include "show/frame_driver.h"

#include <cstdlib>

#include "show/eff1.h"
#include "show/eff2.h"
#include "show/eff3.h"
#include "show/eff4.h"
#include "show/pictures.h"

namespace {

std::unique_ptr<eff> makeEffect(int part)
{
    switch (part) {
    case 0: return std::make_unique<eff1>();
    case 1: return std::make_unique<eff2>();
    case 2: return std::make_unique<eff3>();
    default: return std::make_unique<eff4>();
    }
}

} // namespace

FrameDriver::FrameDriver(Seeds seeds, int firstPart, int lastPart) : sequencer(firstPart, lastPart)
{
    if (seeds == Seeds::Restart)
        std::srand(1); // the sequence rand() gives a program that never seeds it
    for (int p = firstPart; p <= lastPart; ++p)
        effects[p] = makeEffect(p);
    decodeLetteringSheet();
}

FrameDriver::~FrameDriver() = default;

void FrameDriver::buildPalettes()
{
    for (const std::unique_ptr<eff> &e : effects)
        if (e)
            e->genpal();
}

// Both get the palette: the console for a palettised display, the surface
// to convert its indices while copying to a direct-colour one.
void FrameDriver::enterPart(Console &console)
{
    const Palette &p = *effects[sequencer.part()]->getpal();
    console.palette(p);
    surface.palette(p);
    sequencer.enter();
}

void FrameDriver::showFrame(eff &e, const ShowPlatform &platform)
{
    const Area whole(0, 0, kScreenWidth, kScreenHeight);
    platform.clock.frameStarts();
    if (e.ESCkey(platform.console))
        sequencer.escape(); // the frame still runs to its end
    lastPart = sequencer.part();
    lastFrame = e.frame;
    e.setsurface(&surface);
    e.play();
    surface.unlock();
    surface.copy(platform.console, whole, whole);
    platform.console.update();
    surface.clear();
}

FrameDriver::Step FrameDriver::step(const ShowPlatform &platform)
{
    for (;;) {
        if (sequencer.finished())
            return Step::Finished;
        if (sequencer.entering())
            enterPart(platform.console);
        if (sequencer.frameDue())
            break;
        // the part ended before drawing (ESC, frame cap): on to the next one
    }
    showFrame(*effects[sequencer.part()], platform);
    if (!sequencer.frameDone(platform.song.songPosition()))
        return Step::PartEnded; // threshold passed: the next part starts at once
    platform.clock.waitPeriod(sequencer.period());
    return Step::Frame;
}

void FrameDriver::run(const ShowPlatform &platform)
{
    while (step(platform) != Step::Finished) {
    }
}
