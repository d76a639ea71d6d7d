#include "show_capture.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>

#include "eff.h"
#include "eff1.h"
#include "eff2.h"
#include "eff3.h"
#include "eff4.h"
#include "embedded.h"
#include "frame_output.h"
#include "main.h"
#include "soundtrack.h"

namespace {

constexpr int64_t kRate = Tune::kRate;

// Ctrl+C or a termination request: the capture stops after the frame it is
// on and removes what it had not finished (the WAV, the video's temporary
// files); frames already written stay.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStopSignal(int)
{
    stopRequested = 1;
}

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const char kInterrupted[] = "interrupted; the frames written so far are kept, nothing else";

constexpr int64_t periodSamples(int part)
{
    return int64_t(kParts[part].period * double(kRate) + 0.5);
}

constexpr bool periodsAreWholeSamples()
{
    for (int p = 0; p < kPartCount; ++p) {
        const double exact = kParts[p].period * double(kRate);
        const double off = exact - double(periodSamples(p));
        if (off > 1e-6 || off < -1e-6)
            return false;
    }
    return true;
}
static_assert(periodsAreWholeSamples(), "every frame period must be a whole number of 48 kHz samples");

double seconds(int64_t samples)
{
    return double(samples) / double(kRate);
}

eff *makeEffect(int part)
{
    switch (part) {
    case 0: return new eff1;
    case 1: return new eff2;
    case 2: return new eff3;
    default: return new eff4;
    }
}

// The start-up the driver does for the effects, in its order: built, the
// lettering sheet decoded, palettes. The fire's seeds come from rand(),
// which the program never seeds; it is put back to that unseeded sequence
// so that every capture in one process draws the same fire.
struct Effects {
    std::unique_ptr<eff> part[kPartCount];

    Effects(int first, int last)
    {
        std::srand(1);
        for (int p = first; p <= last; ++p)
            part[p].reset(makeEffect(p));
        Vpcxloada(64000, reinterpret_cast<char *>(Vpismo), reinterpret_cast<const char *>(pismo), pismo_size);
        for (int p = first; p <= last; ++p)
            part[p]->genpal();
    }
};

// One frame as the driver draws it, handed to `screen` in place of the console.
void drawFrame(eff &e, Surface &surface, ScreenGrab &screen)
{
    const Area whole(0, 0, kScreenWidth, kScreenHeight);
    e.setsurface(&surface);
    e.play();
    surface.unlock();
    surface.copy(screen, whole, whole);
    surface.clear();
}

// The show's expected length, for the progress bar: until order 61 starts,
// or until part 4's frame cap, whichever comes first, and never past the
// limit. part4Start is negative while part 4 has not begun.
double expectedLength(const Soundtrack &sound, double part4Start, double limit)
{
    const PartSpec &last = kParts[kPartCount - 1];
    if (part4Start < 0)
        part4Start = sound.orderStart(kParts[kPartCount - 2].threshold + 1);
    double expected = limit;
    if (part4Start >= 0)
        expected = std::min(expected, part4Start + last.frameCap * last.period);
    if (const double end = sound.orderStart(last.threshold + 1); end >= 0)
        expected = std::min(expected, end);
    return expected;
}

// Every output named, checked before anything is made or rendered: none
// may be the tune, and each must be a regular file or not there yet.
std::string refuseTargets(const CaptureOptions &o, const FileId &tune)
{
    for (const std::string *path : {&o.wavPath, &o.videoPath, &o.framesDir}) {
        if (path->empty())
            continue;
        if (std::string why = notTheTune(*path, tune); !why.empty())
            return why;
        std::string resolved;
        if (path != &o.framesDir)
            if (std::string why = outputTarget(*path, resolved); !why.empty())
                return why;
    }
    return o.framesDir.empty() ? std::string() : FrameOutput::checkFrameTargets(o.framesDir, tune);
}

// The frame loop over the whole show. Fills `run` and gives "" or a failure.
std::string playShow(Effects &effects, Soundtrack &sound, FrameOutput &output, double limitSeconds,
                     Progress *progress, CaptureRun &run)
{
    Surface surface(kScreenWidth, kScreenHeight, Format(8));
    auto screen = std::make_unique<ScreenGrab>();
    PartSequencer seq;
    int64_t t = 0;
    int64_t lastEnd = 0; // the latest frame's start plus its period
    while (!seq.finished()) {
        const int p = seq.part();
        eff &e = *effects.part[p];
        surface.palette(*e.getpal());
        seq.enter();
        PartRun &part = run.parts[p];
        part.start = t;
        for (;;) {
            if (!(double(t) < limitSeconds * double(kRate))) {
                run.stoppedAtLimit = true;
                run.stoppedPart = p;
                break;
            }
            if (stopRequested)
                return kInterrupted;
            if (!seq.frameDue())
                break; // the frame cap: the next part starts now
            const int number = e.frame;
            drawFrame(e, surface, *screen);
            if (std::string why = output.frame(*screen, p + 1, number, t); !why.empty())
                return why;
            if (std::string why = sound.advanceTo(t); !why.empty())
                return why;
            ++part.frames;
            lastEnd = t + periodSamples(p);
            if (progress)
                progress->update(seconds(t));
            if (!seq.frameDone(sound.position().order))
                break; // the threshold is passed: the next part starts at this same instant
            t += periodSamples(p);
        }
        part.end = t;
        if (run.stoppedAtLimit)
            break;
        if (progress && p == kPartCount - 2)
            progress->expect(expectedLength(sound, seconds(t), limitSeconds));
    }
    run.end = lastEnd;
    // The last part drawn lasts until the show's end; parts after a cut
    // drew nothing and stand where the show ended.
    int lastDrawn = -1;
    for (int p = 0; p < kPartCount; ++p) {
        if (run.parts[p].frames > 0)
            lastDrawn = p;
        else
            run.parts[p].start = run.parts[p].end = run.end;
    }
    if (lastDrawn >= 0)
        run.parts[lastDrawn].end = run.end;
    return {};
}

} // namespace

CaptureRun captureShow(const CaptureOptions &o, Progress *progress)
{
    CaptureRun run;
    Soundtrack sound;
    if (std::string why = sound.open(o.module); !why.empty()) {
        run.tuneError = why;
        return run;
    }
    const FileId tune = fileIdOf(o.module);
    if (std::string why = refuseTargets(o, tune); !why.empty()) {
        run.error = why;
        return run;
    }
    // Every destination is prepared before anything is rendered: ffmpeg and
    // the video's place first, as they are the likeliest to be missing.
    FrameOutput output;
    if (!o.videoPath.empty())
        if (std::string why = output.openVideo(o.videoPath, o.fps, o.scale); !why.empty()) {
            run.error = why;
            return run;
        }
    if (!o.framesDir.empty())
        if (std::string why = output.openFrames(o.framesDir, o, tune); !why.empty()) {
            run.error = why;
            return run;
        }
    // The video takes its sound from a WAV too: without --wav, one beside
    // the video that is never moved into place.
    const std::string wavPath = !o.wavPath.empty() ? o.wavPath : !o.videoPath.empty() ? o.videoPath + ".sound-part.wav" : "";
    if (!wavPath.empty())
        if (std::string why = sound.writeWav(wavPath); !why.empty()) {
            run.error = why;
            return run;
        }

    if (progress)
        progress->expect(expectedLength(sound, -1.0, o.maxSeconds));
    Effects effects(0, kPartCount - 1);
    run.error = playShow(effects, sound, output, o.maxSeconds, progress, run);
    if (run.error.empty())
        run.error = sound.advanceTo(run.end);
    if (run.error.empty())
        run.error = sound.completeWav();
    if (run.error.empty())
        run.error = output.finish(run.end, sound.wavPending());
    // The WAV goes into place last, once the video made from it is done: a
    // failure anywhere leaves --wav's file as it was.
    if (run.error.empty() && !o.wavPath.empty())
        run.error = sound.commitWav();
    return run;
}

CaptureRun capturePart(const CaptureOptions &o)
{
    CaptureRun run;
    const int p = o.part - 1;
    run.firstPart = run.lastPart = p;
    FrameOutput output;
    if (!o.framesDir.empty())
        if (std::string why = output.openFrames(o.framesDir, o); !why.empty()) {
            run.error = why;
            return run;
        }
    Effects effects(p, p);
    eff &e = *effects.part[p];
    Surface surface(kScreenWidth, kScreenHeight, Format(8));
    surface.palette(*e.getpal());
    auto screen = std::make_unique<ScreenGrab>();
    int64_t t = 0;
    for (int i = 0; i < o.count; ++i, t += periodSamples(p)) {
        if (stopRequested) {
            run.error = kInterrupted;
            return run;
        }
        const int number = e.frame;
        drawFrame(e, surface, *screen);
        if (std::string why = output.frame(*screen, o.part, number, t); !why.empty()) {
            run.error = why;
            return run;
        }
    }
    run.error = output.finish(t, "");
    run.parts[p] = {o.count, 0, t};
    run.end = t;
    return run;
}

void printSummary(std::FILE *out, const CaptureRun &run)
{
    for (int p = run.firstPart; p <= run.lastPart; ++p) {
        const PartRun &part = run.parts[p];
        std::fprintf(out, "part %d: %d frames, %.3f s to %.3f s\n", p + 1, part.frames, seconds(part.start),
                     seconds(part.end));
    }
    std::fprintf(out, "total: %.3f s\n", seconds(run.end));
}

namespace {

int runCapture(int argc, const char *const *argv)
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
    const CaptureRun run = o.part != 0 ? capturePart(o) : captureShow(o, &progress);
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

int captureMain(int argc, const char *const *argv)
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
