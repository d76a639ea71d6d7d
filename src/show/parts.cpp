/*
 * Steps through kParts by the cycle enter(), frameDue(), frameDone(), with endPart() making the
 * next part wait for its own enter().
 */
#include "show/parts.h"

void PartSequencer::enter()
{
    if (finished())
        return;
    entered = true;
    framesInPart = 0;
}

bool PartSequencer::frameDue()
{
    if (!entered || finished())
        return false;
    const PartRule &p = kParts[current];
    // The first part checks ESC only after a frame, so it always draws one.
    const bool escChecked = p.escTestedBefore || framesInPart > 0;
    // With a cap of 1500, the 1500th call still draws and the 1501st ends the part.
    const bool capped = p.frameCap > 0 && framesInPart >= p.frameCap;
    if ((escChecked && escSeen) || capped) {
        endPart();
        return false;
    }
    ++framesInPart;
    return true;
}

bool PartSequencer::frameDone(uint32_t songPosition)
{
    if (!entered || finished())
        return false;
    if (songPosition > kParts[current].threshold) {
        endPart();
        return false;
    }
    return true;
}

void PartSequencer::endPart()
{
    // Past `last` the index jumps to kPartCount, so finished() holds even for a range that stops
    // early.
    current = current < last ? current + 1 : kPartCount;
    entered = false;
}
