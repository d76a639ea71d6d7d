#include "capture/show_capture.h"

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>

#include "capture/frame_output.h"
#include "capture/output_file.h"
#include "capture/soundtrack.h"
#include "capture/status.h"
#include "show/frame_driver.h"
#include "show/memory_console.h"
#include "show/part_alone.h"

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
        if (off > 1e-6 || off < -1e-6 || periodSamples(part.period) % 2 != 0)
            return false;
    }
    return true;
}
static_assert(periodsAreWholeSamples(), "every frame period, and half of it, must be a whole number of 48 kHz samples");

double seconds(int64_t samples)
{
    return double(samples) / double(kRate);
}

// Show time in 48 kHz samples: a frame takes no time to draw and is seen
// at the instant it starts (no screen lead), and the next one starts
// exactly one period after it.
class SampleClock : public FrameClock {
public:
    void frameStarts() override { frameAt = now; }
    void waitPeriod(double period) override { now = frameAt + periodSamples(period); }

    int64_t now = 0;     // the next frame's instant
    int64_t frameAt = 0; // the instant of the frame last started
};

// The tune mixed offline up to the instant asked for, `ahead` of the
// frame's own, and its position read there. Every period is a whole number
// of samples, and so is half of one: the instants are exact. An instant
// already mixed past (the first frame of a part with a shorter period than
// the part before, at most 48 samples back) reads the position at the
// instant reached; the thresholds of two parts in a row are orders apart,
// so no change depends on it. A failure (a WAV that cannot be written) is
// kept for the loop to report; the position then stays where it was.
class MixedPosition : public SongPosition {
public:
    MixedPosition(Soundtrack &sound, const SampleClock &clock) : sound(sound), clock(clock) {}
    uint32_t heardIn(double ahead) override
    {
        if (!failure.failed())
            failure = sound.advanceTo(clock.frameAt + std::llround(ahead * double(kRate)));
        return sound.position().order;
    }

    Status failure;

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
Status refuseTheTune(const CaptureOptions &o, const FileId &tune)
{
    for (const std::string *path : {&o.wavPath, &o.videoPath})
        if (!path->empty())
            if (Status refused = notTheTune(*path, tune); refused.failed())
                return refused;
    return {};
}

// Every destination is prepared before anything is rendered: ffmpeg and the
// video's place first, as they are the likeliest to be missing. The video
// takes its sound from a WAV too: without --wav, one beside the video that
// is never moved into place.
Status openOutputs(const CaptureOptions &o, const FileId &tune, FrameOutput &output, Soundtrack &sound)
{
    const bool video = !o.videoPath.empty(), frames = !o.framesDir.empty();
    const std::string wavPath = !o.wavPath.empty() ? o.wavPath : video ? o.videoPath + ".sound-part.wav" : "";
    return refuseTheTune(o, tune)
        .then([&]() -> Status { return video ? output.openVideo(o.videoPath, o.fps, o.scale) : Status(); })
        .then([&]() -> Status { return frames ? output.openFrames(o.framesDir, o.only, tune) : Status(); })
        .then([&]() -> Status { return wavPath.empty() ? Status() : sound.writeWav(wavPath); });
}

// The tune mixed to the show's end, the WAV completed, the frames written and
// the video made from them and the WAV. The WAV goes into place last, so that
// a failure anywhere leaves --wav's file as it was.
Status closeOutputs(const CaptureOptions &o, int64_t end, FrameOutput &output, Soundtrack &sound)
{
    return sound.advanceTo(end)
        .then([&] { return sound.completeWav(); })
        .then([&] { return output.finish(end, sound.wavPending()); })
        .then([&]() -> Status { return o.wavPath.empty() ? Status() : sound.commitWav(); });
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

// The frame loop over the whole show. Fills `run`.
Status playShow(Soundtrack &sound, FrameOutput &output, double limitSeconds, bool reduceFlashing, Progress *progress,
                CaptureRun &run)
{
    if (progress)
        progress->expect(expectedLength(sound, -1.0, limitSeconds));
    output.reportTo(progress);
    FrameDriver driver(Seeds::Restart);
    auto console = std::make_unique<MemoryConsole>();
    console->open(kShowTitle, kScreenWidth, kScreenHeight, Format(8), 0);
    driver.buildPalettes();
    if (reduceFlashing)
        driver.reduceFlashing();
    struct Tally {
        const FrameDriver &driver;
        CaptureRun &run;
        ~Tally()
        {
            if (driver.reducedFlashing())
                run.reduced = *driver.reducedFlashing();
        }
    } tally{driver, run};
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
        if (song.failure.failed())
            return song.failure;
        const int p = driver.shownPart();
        if (Status written = output.frame(console->pixels(), console->colours(), p + 1, driver.shownFrame(),
                                          clock.frameAt);
            written.failed())
            return written;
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

// `count` frames of part `p` (0-based) alone, or fewer if its frame cap
// comes first. Fills `run`.
Status playPart(int p, int count, bool reduceFlashing, FrameOutput &output, CaptureRun &run)
{
    auto alone = std::make_unique<PartAlone>(p, reduceFlashing);
    PartRun &part = run.parts[p];
    const int64_t period = periodSamples(kParts[p].period);
    while (part.frames < count) {
        if (stopRequested)
            return kInterrupted;
        if (!alone->next())
            break; // the part's frame cap
        if (Status written = output.frame(alone->pixels(), alone->colours(), p + 1, alone->frame(),
                                          part.frames * period);
            written.failed())
            return written;
        ++part.frames;
    }
    run.end = part.end = part.frames * period;
    if (alone->reducedFlashing())
        run.reduced = *alone->reducedFlashing();
    return {};
}

} // namespace

CaptureRun captureShow(const CaptureOptions &o, Progress *progress)
{
    CaptureRun run;
    Soundtrack sound;
    if (Status loaded = sound.open(o.module); loaded.failed()) {
        run.tuneError = loaded.message();
        return run;
    }
    FrameOutput output;
    std::unique_ptr<FlashReport> flashes;
    if (o.flashes)
        flashes = std::make_unique<FlashReport>(o.screenWidth, o.screenHeight, o.part);
    output.measureFlashes(flashes.get());
    run.error = openOutputs(o, fileIdOf(o.module), output, sound)
                    .then([&] { return playShow(sound, output, o.maxSeconds, o.reduceFlashing, progress, run); })
                    .then([&] { return closeOutputs(o, run.end, output, sound); })
                    .message();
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
    std::unique_ptr<FlashReport> flashes;
    if (o.flashes)
        flashes = std::make_unique<FlashReport>(o.screenWidth, o.screenHeight, 0);
    output.measureFlashes(flashes.get());
    run.error = (o.framesDir.empty() ? Status() : output.openFrames(o.framesDir, o.only))
                    .then([&] { return playPart(p, o.count, o.reduceFlashing, output, run); })
                    .then([&] { return output.finish(run.end, ""); })
                    .message();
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
    if (run.reduced) {
        const FlashGuardCounts &r = *run.reduced;
        std::fprintf(out, "reduced flashing: of %d frames,", r.framesSeen);
        for (int p = run.firstPart; p <= run.lastPart; ++p)
            std::fprintf(out, " part %d %d dimmed %d held%s", p + 1, r.framesDimmed[p], r.framesHeld[p],
                         p < run.lastPart ? "," : "");
        std::fprintf(out,
                     "; the largest dimming takes %.3f off a colour's relative luminance; at most %d frames held "
                     "in a row\n",
                     r.largestDimming, r.longestHold);
    }
}

void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
