#pragma once
// One part alone, freshly started, frame after frame, exactly as the show
// draws it, with rand() back at its default sequence: no tune (the part
// never reaches its threshold) and no waiting. For checks: the capture's
// single-part mode, the browser's frame comparison and the tests.

#include <cstdint>

#include "show/frame_driver.h"
#include "show/memory_console.h"

class PartAlone {
public:
    // 0-based; with reduced flashing (FrameDriver::reduceFlashing) or not.
    explicit PartAlone(int part, bool reduceFlashing = false);
    // Shows the next frame; false once the part has ended (its frame cap).
    bool next();
    // The frame last shown, and the palette it is shown in: the part's own,
    // there from the start, or with reduced flashing the one the frame
    // went out in.
    const uint8_t *pixels() const { return console.pixels(); }
    const uint32_t *colours() const
    {
        return driver.reducedFlashing() ? console.colours() : driver.effect(part)->getpal()->data();
    }
    const FlashGuardCounts *reducedFlashing() const { return driver.reducedFlashing(); }
    // The part's own number of the frame last shown.
    int frame() const { return driver.shownFrame(); }

private:
    struct NoWait : FrameClock {
        void frameStarts() override {}
        void waitPeriod(double) override {}
    };
    struct NoTune : SongPosition {
        uint32_t heardIn(double) override { return 0; }
    };

    int part;
    MemoryConsole console;
    NoWait clock;
    NoTune tune;
    FrameDriver driver;
};
