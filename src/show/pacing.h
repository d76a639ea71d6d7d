#pragma once
// Real-time pacing: a frame never starts earlier than its period after the
// previous frame's start, and the wait is a busy-wait on the timer, never a
// sleep, so that no frame starts late because the system slept too long.

#include "show/console.h"
#include "show/frame_driver.h"
#include "show/showing_time.h"

// Busy-waits until now() - start is at least period. A difference that is
// not a number also ends the wait.
template <class Clock>
void waitFramePeriod(Clock &&now, double start, double period)
{
    for (;;) {
        const double elapsed = now() - start;
        if (!(elapsed < period))
            return;
    }
}

// The program's clock: the console kit's timer, read at each frame's start.
// Its screen lead is what the frames before took from their start until
// they were shown: a frame started now reaches the screen about as long
// after its start (the median of the recent ones, show/showing_time.h).
class PacedClock : public FrameClock {
public:
    explicit PacedClock(const Timer &timer) : timer(timer) {}
    void frameStarts() override { start = timer.time(); }
    void waitPeriod(double period) override
    {
        waitFramePeriod([this] { return timer.time(); }, start, period);
    }
    double screenLead() override
    {
        showing.add(timer.time() - start); // this frame's, from its start until now, shown
        return showing.typical();
    }

private:
    const Timer &timer;
    double start = 0.0;
    ShowingTime showing;
};
