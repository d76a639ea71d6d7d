#pragma once
// Stand-in for the native driver's part sequencer until its steppable form
// is in the library: the table of parts and the part-change rule, run one
// frame per call. sequencer_link.h is the only user; when the library's
// sequencer lands, that header switches to it and this pair goes away.

#include "eff.h"

struct InterimPart {
    unsigned threshold; // the part ends once the song position is above this
    double period;      // seconds from one frame's start to the next
    int cap;            // most frames the part draws, 0 for no cap
    bool escAfter;      // ESC tested after each frame rather than before
};

class InterimSequencer {
public:
    enum class Step { Frame, PartChanged, Finished };

    // Enters the first part. The effects must have their palettes.
    void begin(eff *const effects[4], Console &console, Surface &surface);
    // Draws the current part's next frame (entering later parts that draw
    // nothing on the way); `position` is the song position after the frame.
    Step step(unsigned position);
    int part() const { return current; } // 0..3, 4 once the show is over
    double period() const;

private:
    bool mayDraw() const;
    void enter(int part);
    void drawFrame();

    eff *const *effects = nullptr;
    Console *console = nullptr;
    Surface *surface = nullptr;
    int current = 4;
    int framesInPart = 0;
    bool esc = false;
};
