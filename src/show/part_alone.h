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
    explicit PartAlone(int part); // 0-based
    // Shows the next frame; false once the part has ended (its frame cap).
    bool next();
    // The frame last shown, and the palette the part is shown in (there
    // from the start).
    const uint8_t *pixels() const { return console.pixels(); }
    const uint32_t *colours() const { return driver.effect(part)->getpal()->data(); }
    // The part's own number of the frame last shown.
    int frame() const { return driver.shownFrame(); }

private:
    struct NoWait : FrameClock {
        void frameStarts() override {}
        void waitPeriod(double) override {}
    };
    struct NoTune : SongPosition {
        uint32_t songPosition() override { return 0; }
    };

    int part;
    MemoryConsole console;
    NoWait clock;
    NoTune tune;
    FrameDriver driver;
};
