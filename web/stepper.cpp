/*
 * Draws a multi-part show one frame per call: the sequencer picks the part, and its effect plays
 * into a surface that is then copied to the console. begin must run before step, as it supplies
 * the pointers that drawing dereferences.
 */
#include "stepper.h"

void FrameStepper::begin(eff *const fx[kPartCount], Console &c, Surface &s)
{
    sequencer = PartSequencer{};
    // Keeps the caller's array itself, not a copy, so it must outlive the stepping.
    effects = fx;
    console = &c;
    surface = &s;
}

void FrameStepper::enterPart()
{
    const Palette &palette = *effects[sequencer.part()]->getpal();
    console->palette(palette);
    surface->palette(palette);
    sequencer.enter();
}

void FrameStepper::drawFrame(eff *e)
{
    if (e->ESCkey(*console))
        sequencer.escape(); // the frame still runs to its end
    e->setsurface(surface);
    e->play();
    surface->unlock();
    const Area whole(0, 0, 320, 200);
    surface->copy(*console, whole, whole);
    console->update();
    // Cleared only after the copy, so the next play starts on an empty surface.
    surface->clear();
}

FrameStepper::Step FrameStepper::step(uint32_t position)
{
    for (;;) {
        if (sequencer.finished())
            return Step::Finished;
        if (sequencer.entering())
            enterPart();
        if (sequencer.frameDue())
            break;
        // the part ended before drawing: on to the next one
    }
    drawFrame(effects[sequencer.part()]);
    if (sequencer.frameDone(position))
        return Step::Frame;
    return sequencer.finished() ? Step::Finished : Step::PartChanged;
}
