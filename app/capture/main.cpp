// The capture tool: the command line, the run, the report and the exit
// status (0 done, 1 a failure, 2 a bad command line, 3 stopped at
// --max-seconds with everything written complete).
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "capture/show_capture.h"

namespace {

int runCapture(int argc, char **argv)
{
    CaptureOptions o;
    if (std::string why = parseCaptureOptions(argc, argv, o); !why.empty()) {
        std::fprintf(stderr, "error: %s\n(korviltane-capture --help lists the options)\n", why.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(captureUsage, stdout);
        return 0;
    }
    catchStopSignals();
    Progress progress(stderr, isatty(2) != 0);
    const CaptureRun run = o.partAlone() ? capturePart(o) : captureShow(o, &progress);
    progress.done();
    if (!run.tuneError.empty()) {
        // The player's own words for a tune it cannot load.
        std::printf("\nMIDAS error: %s\n", run.tuneError.c_str());
        return 1;
    }
    if (!run.error.empty()) {
        std::fprintf(stderr, "error: %s\n", run.error.c_str());
        return 1;
    }
    printSummary(stdout, run);
    if (run.flashes)
        printFlashes(stdout, *run.flashes);
    if (run.stoppedAtLimit) {
        const int p = run.stoppedPart;
        std::fprintf(stderr,
                     "stopped at --max-seconds %g: the song position never went above %u, so part %d "
                     "would have run for ever; what was written is complete\n",
                     o.maxSeconds, unsigned(kParts[p].threshold), p + 1);
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Running out of memory, say: reported as any failure, with the
    // unfinished outputs removed on the way out, never std::terminate.
    try {
        return runCapture(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
