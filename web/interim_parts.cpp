/*
 * Runs four effects in turn, drawing at most one frame per step(). begin() enters the first part,
 * and entering a part hands its palette to console and surface. An ESC is remembered across parts
 * until the next begin().
 */
#include "interim_parts.h"

namespace {

constexpr InterimPart kParts[4] = {
    {10, 0.025, 0, true},
    {28, 0.025, 0, false},
    {44, 0.037, 0, false},
    {60, 0.035, 1500, false},
};

} // namespace

void InterimSequencer::begin(eff *const fx[4], Console &c, Surface &s)
{
    // Only the pointer is kept, so the caller's array must outlive the run.
    effects = fx;
    console = &c;
    surface = &s;
    esc = false;
    enter(0);
}

double InterimSequencer::period() const
{
    return current < 4 ? kParts[current].period : 0.0;
}

void InterimSequencer::enter(int part)
{
    current = part;
    framesInPart = 0;
    if (current < 4) {
        console->palette(*effects[current]->getpal());
        surface->palette(*effects[current]->getpal());
    }
}

bool InterimSequencer::mayDraw() const
{
    const InterimPart &p = kParts[current];
    if (!p.escAfter && esc)
        return false;
    return p.cap == 0 || framesInPart < p.cap;
}

void InterimSequencer::drawFrame()
{
    eff *e = effects[current];
    if (e->ESCkey(*console))
        esc = true;
    e->setsurface(surface);
    e->play();
    surface->unlock();
    Area all(0, 0, 320, 200);
    surface->copy(*console, all, all);
    console->update();
    surface->clear();
    ++framesInPart;
}

InterimSequencer::Step InterimSequencer::step(unsigned position)
{
    bool changed = false;
    // Once esc is set, parts without escAfter are skipped: ESC during part 1 lets that frame
    // finish, and the next step passes parts 2 and 3 and returns Finished.
    while (current < 4 && !mayDraw()) {
        enter(current + 1);
        changed = true;
    }
    if (current == 4)
        return Step::Finished;
    if (changed)
        return Step::PartChanged; // no frame: the caller shows the new palette first
    drawFrame();
    const InterimPart &p = kParts[current];
    if (position > p.threshold || (p.escAfter && esc)) {
        enter(current + 1);
        return current == 4 ? Step::Finished : Step::PartChanged;
    }
    return Step::Frame;
}
