#pragma once
// A one-line progress bar on a terminal: the stage the time goes to, show
// time done in it, the expected length of the show, the speed as a
// multiple of real time and the time left. The time left is that of the
// stage at its speed so far, plus the stages still to come at the speed
// they are expected to run at (given by the caller as multiples of real
// time, from bench/README.md's figures).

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
    // From now on the time goes to `name` ("drawing", "encoding",
    // "muxing"), whose show seconds are counted from 0 again. After it,
    // `laterSpeed` (x real time, 0: nothing more) is expected for the whole
    // show's length, so that the time left counts that stage too.
    void stage(const char *name, double laterSpeed = 0.0);
    // `seconds` of show time are done in the stage. Redraws a few times a second.
    void update(double seconds);
    // Clears the bar.
    void done();

private:
    using Clock = std::chrono::steady_clock;

    std::FILE *out;
    bool enabled;
    const char *name = "drawing";
    double later = 0.0;
    double expected = 0.0;
    Clock::time_point started;
    Clock::time_point lastDrawn;
    bool drawn = false;
};
