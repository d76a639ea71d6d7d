#include "show_capture.h"

#include <signal.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>

#include "frame_output.h"
#include "output_file.h"
#include "show/frame_driver.h"
#include "show/memory_console.h"
#include "show/part_alone.h"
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

const char kInterrupted[] = "interrupted; the frames written so far are kept, nothing else";

constexpr int64_t periodSamples(double period)
{
    return int64_t(period * double(kRate) + 0.5);
}

constexpr bool periodsAreWholeSamples()
{
    for (const PartRule &part : kParts) {
        const double off = part.period * double(kRate) - double(periodSamples(part.period));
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

// Show time in 48 kHz samples: a frame takes no time to draw, and the next
// one starts exactly one period after it.
class SampleClock : public FrameClock {
public:
    void frameStarts() override { frameAt = now; }
    void waitPeriod(double period) override { now = frameAt + periodSamples(period); }

    int64_t now = 0;     // the next frame's instant
    int64_t frameAt = 0; // the instant of the frame last started
};

// The tune mixed offline up to the frame's instant and its position read
// there. A failure (a WAV that cannot be written) is kept for the loop to
// report; the position then stays where it was.
class MixedPosition : public SongPosition {
public:
    MixedPosition(Soundtrack &sound, const SampleClock &clock) : sound(sound), clock(clock) {}
    uint32_t songPosition() override
    {
        if (failure.empty())
            failure = sound.advanceTo(clock.frameAt);
        return sound.position().order;
    }

    std::string failure;

private:
    Soundtrack &sound;
    const SampleClock &clock;
};

// The show's expected length, for the progress bar: until order 61 starts,
// or until part 4's frame cap, whichever comes first, and never past the
// limit. part4Start is negative while part 4 has not begun.
double expectedLength(const Soundtrack &sound, double part4Start, double limit)
{
    const PartRule &last = kParts[kPartCount - 1];
    if (part4Start < 0)
        part4Start = sound.orderStart(kParts[kPartCount - 2].threshold + 1);
    double expected = limit;
    if (part4Start >= 0)
        expected = std::min(expected, part4Start + last.frameCap * last.period);
    if (const double end = sound.orderStart(last.threshold + 1); end >= 0)
        expected = std::min(expected, end);
    return expected;
}

// The WAV and the video may not be the tune, whatever their names; the
// frames' folder is checked when it is opened, and each output refuses a
// target that is not a regular file as it is opened, all before anything
// is rendered.
std::string refuseTheTune(const CaptureOptions &o, const FileId &tune)
{
    for (const std::string *path : {&o.wavPath, &o.videoPath})
        if (!path->empty())
            if (std::string why = notTheTune(*path, tune); !why.empty())
                return why;
    return {};
}

// Every part that drew lasts until the next one that drew starts, the last
// one until the show's end; parts that drew nothing stand at the end.
void settlePartEnds(CaptureRun &run)
{
    int64_t next = run.end;
    for (int p = kPartCount - 1; p >= 0; --p) {
        PartRun &part = run.parts[p];
        if (part.frames == 0) {
            part.start = part.end = run.end;
            continue;
        }
        part.end = next;
        next = part.start;
    }
}

// The frame loop over the whole show. Fills `run` and gives "" or a failure.
std::string playShow(Soundtrack &sound, FrameOutput &output, double limitSeconds, Progress *progress,
                     CaptureRun &run)
{
    FrameDriver driver(Seeds::Restart);
    auto console = std::make_unique<MemoryConsole>();
    console->open(kShowTitle, kScreenWidth, kScreenHeight, Format(8), 0);
    driver.buildPalettes();
    SampleClock clock;
    MixedPosition song(sound, clock);
    while (!driver.finished()) {
        if (!(double(clock.now) < limitSeconds * double(kRate))) {
            run.stoppedAtLimit = true;
            run.stoppedPart = driver.part();
            break;
        }
        if (stopRequested)
            return kInterrupted;
        const FrameDriver::Step step = driver.step({*console, clock, song});
        if (step == FrameDriver::Step::Finished)
            break; // the frame cap: no frame
        if (!song.failure.empty())
            return song.failure;
        const int p = driver.shownPart();
        if (std::string why = output.frame(console->pixels(), console->colours(), p + 1, driver.shownFrame(),
                                           clock.frameAt);
            !why.empty())
            return why;
        PartRun &part = run.parts[p];
        if (part.frames++ == 0)
            part.start = clock.frameAt;
        run.end = clock.frameAt + periodSamples(kParts[p].period);
        if (progress) {
            progress->update(seconds(clock.frameAt));
            if (step == FrameDriver::Step::PartEnded && p == kPartCount - 2)
                progress->expect(expectedLength(sound, seconds(clock.now), limitSeconds));
        }
    }
    settlePartEnds(run);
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
    if (std::string why = refuseTheTune(o, tune); !why.empty()) {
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
    const std::string wavPath =
        !o.wavPath.empty() ? o.wavPath : !o.videoPath.empty() ? o.videoPath + ".sound-part.wav" : "";
    if (!wavPath.empty())
        if (std::string why = sound.writeWav(wavPath); !why.empty()) {
            run.error = why;
            return run;
        }

    std::unique_ptr<FlashReport> flashes;
    if (o.flashes)
        flashes = std::make_unique<FlashReport>(o.screenWidth, o.screenHeight, o.part);
    output.measureFlashes(flashes.get());

    if (progress)
        progress->expect(expectedLength(sound, -1.0, o.maxSeconds));
    output.reportTo(progress);
    run.error = playShow(sound, output, o.maxSeconds, progress, run);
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
    if (run.error.empty() && flashes)
        run.flashes = flashes->finish();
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
    std::unique_ptr<FlashReport> flashes;
    if (o.flashes)
        flashes = std::make_unique<FlashReport>(o.screenWidth, o.screenHeight, 0);
    output.measureFlashes(flashes.get());
    auto alone = std::make_unique<PartAlone>(p);
    PartRun &part = run.parts[p];
    const int64_t period = periodSamples(kParts[p].period);
    while (part.frames < o.count) {
        if (stopRequested) {
            run.error = kInterrupted;
            return run;
        }
        if (!alone->next())
            break; // the part's frame cap
        if (std::string why = output.frame(alone->pixels(), alone->colours(), o.part, alone->frame(),
                                           part.frames * period);
            !why.empty()) {
            run.error = why;
            return run;
        }
        ++part.frames;
    }
    run.end = part.end = part.frames * period;
    run.error = output.finish(run.end, "");
    if (run.error.empty() && flashes)
        run.flashes = flashes->finish();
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

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
