#pragma once
// The native driver's frame loop cut into one frame per call, for a page
// that keeps time itself: the part sequencer (parts.h) decides, this draws.
// Between calls the page waits the current part's period, or not at all
// after a part change.

#include "eff.h"
#include "parts.h"

class FrameStepper {
public:
    enum class Step { Frame, PartChanged, Finished };

    void begin(eff *const effects[kPartCount], Console &console, Surface &surface);
    // Draws the next frame, entering the next part first when one is due;
    // `position` is the song position read at the frame's end. A part that
    // may draw nothing (ESC seen, frame cap reached) is entered, its palette
    // set, and left within the same call.
    Step step(uint32_t position);
    int part() const { return sequencer.part(); } // kPartCount once over
    double period() const { return sequencer.finished() ? 0.0 : sequencer.period(); }

private:
    void enterPart();
    void drawFrame(eff *e);

    PartSequencer sequencer;
    eff *const *effects = nullptr;
    Console *console = nullptr;
    Surface *surface = nullptr;
};
