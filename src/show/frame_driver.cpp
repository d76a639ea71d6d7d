#include "show/frame_driver.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "show/eff1.h"
#include "show/eff2.h"
#include "show/eff3.h"
#include "show/eff4.h"
#include "show/pictures.h"

namespace {

// Show time for the flash guard: 48 kHz samples, in which every frame
// period is whole.
constexpr int64_t kTicksPerSecond = 48000;

int64_t periodTicks(double period)
{
    return std::llround(period * double(kTicksPerSecond));
}

// The shortest frame period of any part: the most frames in a second.
int mostFramesPerSecond()
{
    double shortest = kParts[0].period;
    for (const PartRule &part : kParts)
        shortest = std::min(shortest, part.period);
    return int(std::ceil(1.0 / shortest)) + kPartCount; // a part change shows two frames at one instant
}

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

void FrameDriver::reduceFlashing()
{
    if (!guard)
        guard = std::make_unique<FlashGuard>(kTicksPerSecond, mostFramesPerSecond());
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
    if (guard)
        present(e, platform.console);
    surface.copy(platform.console, whole, whole);
    platform.console.update();
    surface.clear();
}

// With reduced flashing, the frame the guard chose goes out in its colours:
// the pixels drawn or the frame shown before, in the part's palette or a
// dimmed one. The console and the surface are given the colours only when
// they change.
void FrameDriver::present(const eff &e, Console &console)
{
    const uint32_t *partColours = e.palette.data();
    const FlashGuard::Shown shown = guard->choose(surface.bytes(), partColours, showTime, sequencer.part());
    if (shown.pixels != surface.bytes()) {
        std::memcpy(surface.lock(), shown.pixels, size_t(kScreenWidth) * kScreenHeight);
        surface.unlock();
    }
    if (std::memcmp(shown.palette, console.colours(), sizeof(uint32_t) * kPaletteSize) != 0) {
        std::memcpy(shownPalette.lock(), shown.palette, sizeof(uint32_t) * kPaletteSize);
        shownPalette.unlock();
        console.palette(shownPalette);
        surface.palette(shownPalette);
    }
}

// The position that decides whether the part changes now. Were it to
// change, the next part's first frame would start at once and be on screen
// a screen lead from now; were it not, the next frame to show would come
// a screen gap later (a period, where frames are seen as they start). The
// change goes to whichever of the two is on screen nearer the moment its
// order is heard: to the next frame when the order sounds before half the
// gap past that frame's time on screen. So every change is within half a
// period of its order, early or late (within half the gap between two
// refreshes, where a display shows frames only then), on every front end
// alike.
uint32_t FrameDriver::changePosition(const ShowPlatform &platform) const
{
    const double period = sequencer.period();
    const double lead = platform.clock.screenLead();
    const double gap = platform.clock.screenGap(period);
    // NaN counts as 0 for the lead and as the period for the gap
    return platform.song.heardIn((lead > 0.0 ? lead : 0.0) + (gap >= 0.0 ? gap : period) / 2);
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
    if (!sequencer.frameDone(changePosition(platform)))
        return Step::PartEnded; // threshold passed: the next part starts at once
    showTime += periodTicks(sequencer.period());
    platform.clock.waitPeriod(sequencer.period());
    return Step::Frame;
}

void FrameDriver::run(const ShowPlatform &platform)
{
    while (step(platform) != Step::Finished) {
    }
}
