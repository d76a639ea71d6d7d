#pragma once
// A one-line progress bar on a terminal: show time rendered, the expected
// length of the show, the speed as a multiple of real time and the time
// left at that speed.

#include <chrono>
#include <cstdint>
#include <cstdio>

class Progress {
public:
    // Draws on `out` only when `enabled`; nothing is written otherwise.
    Progress(std::FILE *out, bool enabled);

    // The show is expected to last `seconds` (an estimate, revised as the
    // show goes on).
    void expect(double seconds) { expected = seconds; }
    // `seconds` of show time are rendered. Redraws a few times a second.
    void update(double seconds);
    // Clears the bar.
    void done();

private:
    using Clock = std::chrono::steady_clock;

    std::FILE *out;
    bool enabled;
    double expected = 0.0;
    Clock::time_point started;
    Clock::time_point lastDrawn;
    bool drawn = false;
};
