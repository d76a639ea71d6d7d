#pragma once
// The show rendered offline, as it would play on a machine fast enough that
// every frame gets its full period: frame i of a part starts exactly one
// period after frame i-1, drawing takes no time, and the song position read
// after a frame is the tune's at that frame's instant. Time is kept as a
// whole number of 48 kHz sample frames, in which every frame period is
// exact (1200, 1200, 1776 and 1680 samples). The part rules are the
// driver's own, PartSequencer; no ESC ever comes.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "capture/flash_report.h"
#include "capture/options.h"
#include "capture/progress.h"
#include "show/flash_guard.h"
#include "show/parts.h"

struct PartRun {
    int frames = 0;
    int64_t start = 0; // instant of its first frame, in samples
    int64_t end = 0;   // instant it gave way (the next part starts there) or the show ended
};

struct CaptureRun {
    int firstPart = 0; // the parts run, 0-based, inclusive
    int lastPart = kPartCount - 1;
    PartRun parts[kPartCount];
    int64_t end = 0;   // the last frame's start plus its part's period

    // The show was cut at --max-seconds while this part (0-based) still ran.
    bool stoppedAtLimit = false;
    int stoppedPart = 0;

    std::optional<FlashFindings> flashes; // with --flashes, once the run is complete
    std::optional<FlashGuardCounts> reduced; // with --reduce-flashing: what the mode changed

    std::string tuneError; // the module could not be loaded: the sound layer's text
    std::string error;     // any other failure; outputs are then removed
};

// The whole show from the tune in options.module, to the outputs asked for.
// `progress` may be null.
CaptureRun captureShow(const CaptureOptions &options, Progress *progress);

// options.count frames of part options.part alone, freshly built, no tune.
// With options.flashes, the frames' flashes are measured on the way
// (captureShow's only those of options.part, when one is given).
CaptureRun capturePart(const CaptureOptions &options);

// "part N: F frames, S s to E s" for every part run, then "total: T s".
void printSummary(std::FILE *out, const CaptureRun &run);

// From now on Ctrl+C and termination requests stop a capture after the
// frame it is on; it then removes what it had not finished.
void catchStopSignals();
