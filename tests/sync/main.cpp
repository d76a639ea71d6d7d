// korviltane-sync: the tools of the sync test (tests/sync/run.sh).
//
//   record pulse SOURCE AUDIO LOG    what a PulseAudio source records, timed
//   record pipewire SINK AUDIO LOG   what a PipeWire sink plays, timed
//   record disk FILE LOG             the growth of SDL's disk audio file
//   watch LAST-PART SECONDS LOG      the show's window: when each part shows
//   tune VARIANT OUT.xm              the short tune the test plays (variant 0-4)
//   analyse KIND TUNE AUDIO LOG WATCH-LOG LABEL EXPECT-MS TOLERANCE
//                                    the delay of each part change
//   render TUNE SECONDS OUT.wav      the tune as the show plays it (looped),
//                                    for a plain client to play (float WAV)
//   breaks TUNE AUDIO LABEL          the breaks in a whole recording of the
//                                    tune (or of its render), start-up apart
//   verdict MEAN-MS RESULT...        the changes of every show, judged
//   within-control CONTROL SHOW...   each show's breaks against its
//                                    server's control (breaks outputs)
//   probe SECONDS LOG                clicks on the show's audio output,
//                                    hand-overs logged
//   delays KIND AUDIO LOG PROBE-LOG LABEL
//                                    the device delay: hand-over to heard
//
// KIND is pulse, pipewire or disk. analyse prints one RESULT line per change
// and exits with 1 when a change was not seen or strays from the order heard
// plus EXPECT-MS (the listener's offset) by more than TOLERANCE allows:
// "nearest" half a frame period and 10 ms, "frame" one period. breaks prints
// one BREAKS line: the label, the breaks after the stream's first 50 ms and
// in them, the total and the longest in ms, and each break's place in the
// tune and length (+ silence let in, - sound lost). verdict and
// within-control exit with 1 when the run fails, saying why.
#include "analysis.h"
#include "clock.h"
#include "delay_probe.h"
#include "record.h"
#include "stop_flag.h"
#include "watch_window.h"

#include "show/frame_driver.h"
#include "show/parts.h"
#include "show/screen.h"
#include "sound/tune.h"
#include "sync_tune.h"

#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <climits>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readText(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<float> readFrames(const char *path)
{
    const std::string bytes = readText(path);
    std::vector<float> v(bytes.size() / sizeof(float));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(float));
    return v;
}

FILE *openOut(const char *path, const char *mode)
{
    FILE *f = std::fopen(path, mode);
    if (!f)
        std::fprintf(stderr, "cannot write %s\n", path);
    return f;
}

int record(int argc, char **argv)
{
    const std::string kind = argv[2];
    if (kind == "disk" && argc == 5) {
        FILE *log = openOut(argv[4], "w");
        if (!log)
            return 1;
        const int status = watchDiskFile(argv[3], log);
        std::fclose(log);
        return status;
    }
    if ((kind != "pulse" && kind != "pipewire") || argc != 6)
        return 64;
    FILE *audio = openOut(argv[4], "wb");
    FILE *log = openOut(argv[5], "w");
    if (!audio || !log)
        return 1;
    const int status = kind == "pulse" ? recordPulse(argv[3], audio, log) : recordPipewire(argv[3], audio, log);
    std::fclose(audio);
    std::fclose(log);
    return status;
}

int watch(char **argv)
{
    // The palettes exactly as the show builds them.
    FrameDriver show(Seeds::Restart);
    show.buildPalettes();
    uint32_t palettes[kWatchedParts][256];
    for (int p = 0; p < kWatchedParts; ++p)
        std::memcpy(palettes[p], show.effect(p)->getpal()->data(), sizeof palettes[p]);
    const PartColours colours(palettes);
    FILE *log = openOut(argv[4], "w");
    if (!log)
        return 1;
    std::fprintf(stderr, "watching\n");
    const int status = watchWindow(kShowTitle, colours, std::atoi(argv[2]), std::atoi(argv[3]), log);
    std::fclose(log);
    return status;
}

// The tune as the show plays it, from its start: its frames, and the
// frame at which each part's threshold is passed.
struct TuneTiming {
    std::vector<float> frames;
    int64_t partEnds[kPartCount - 1] = {};
};

bool timeTune(const char *path, TuneTiming &timing)
{
    Tune tune;
    if (!tune.open(path)) {
        std::fprintf(stderr, "%s\n", tune.error().c_str());
        return false;
    }
    tune.setLooping(true);
    constexpr size_t kStep = 16; // the order is known to a third of a millisecond
    float piece[2 * kStep];
    int next = 0;
    // On to a second past the last change, for finding that one in the recording.
    int64_t until = INT64_MAX;
    while (int64_t(tune.framesRendered()) < until) {
        const uint64_t at = tune.framesRendered();
        tune.render(piece, kStep);
        timing.frames.insert(timing.frames.end(), piece, piece + 2 * kStep);
        // The first row of the order past the threshold sounds in this piece.
        while (next < kPartCount - 1 && tune.position().order > kParts[next].threshold)
            timing.partEnds[next++] = int64_t(at);
        if (next == kPartCount - 1 && until == INT64_MAX)
            until = timing.partEnds[next - 1] + kSyncRate;
        if (tune.framesRendered() > uint64_t(600) * kSyncRate) {
            std::fprintf(stderr, "the tune never passes order %u\n", kParts[next].threshold);
            return false;
        }
    }
    return true;
}

// The tune rendered as the show plays it, looped, for `seconds`.
bool renderTune(const char *path, double seconds, std::vector<float> &frames)
{
    Tune tune;
    if (!tune.open(path)) {
        std::fprintf(stderr, "%s\n", tune.error().c_str());
        return false;
    }
    tune.setLooping(true);
    frames.assign(size_t(seconds * kSyncRate) * kSyncChannels, 0.0f);
    tune.render(frames.data(), frames.size() / kSyncChannels);
    return true;
}

int render(char **argv)
{
    std::vector<float> frames;
    if (!renderTune(argv[2], std::atof(argv[3]), frames))
        return 1;
    FILE *out = openOut(argv[4], "wb");
    if (!out)
        return 1;
    // A 32-bit float WAV, little-endian as the machines that run the test.
    const uint32_t bytes = uint32_t(frames.size() * sizeof(float));
    const uint32_t rate = kSyncRate, byteRate = kSyncRate * kFrameBytes;
    const uint16_t floatFormat = 3, channels = kSyncChannels, blockAlign = kFrameBytes, bits = 32;
    const uint32_t riffSize = 36 + bytes, fmtSize = 16;
    std::fwrite("RIFF", 1, 4, out);
    std::fwrite(&riffSize, 4, 1, out);
    std::fwrite("WAVEfmt ", 1, 8, out);
    std::fwrite(&fmtSize, 4, 1, out);
    std::fwrite(&floatFormat, 2, 1, out);
    std::fwrite(&channels, 2, 1, out);
    std::fwrite(&rate, 4, 1, out);
    std::fwrite(&byteRate, 4, 1, out);
    std::fwrite(&blockAlign, 2, 1, out);
    std::fwrite(&bits, 2, 1, out);
    std::fwrite("data", 1, 4, out);
    std::fwrite(&bytes, 4, 1, out);
    const bool written = std::fwrite(frames.data(), sizeof(float), frames.size(), out) == frames.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}

// BREAKS LABEL LATER STARTUP TOTAL-MS BIGGEST-MS [AT-S:MS ...] for the
// breaks after start-up, then [start-up:AT-S:MS ...] for those in it.
void printBreaks(const char *label, const Breaks &b)
{
    double total = 0, biggest = 0;
    for (const Gap &g : b.later) {
        total += gapMs(g, kSyncRate);
        biggest = std::max(biggest, gapMs(g, kSyncRate));
    }
    std::printf("BREAKS %s %zu %zu %.1f %.1f", label, b.later.size(), b.startup.size(), total, biggest);
    auto place = [](const char *prefix, const Gap &g) {
        if (g.frames == INT64_MAX)
            std::printf(" %s%.3fs:lost-track", prefix, double(g.tuneFrame) / kSyncRate);
        else
            std::printf(" %s%.3fs:%+.1fms", prefix, double(g.tuneFrame) / kSyncRate, double(g.frames) * 1e3 / kSyncRate);
    };
    for (const Gap &g : b.later)
        place("", g);
    for (const Gap &g : b.startup)
        place("start-up:", g);
    std::printf("\n");
}

int breaks(char **argv)
{
    const std::vector<float> recording = readFrames(argv[3]);
    std::vector<float> tune;
    if (!renderTune(argv[2], double(recording.size() / kSyncChannels) / kSyncRate + 1.0, tune))
        return 1;
    const std::optional<int64_t> start = tuneStartFrame(recording, tune);
    if (!start) {
        std::printf("BREAKS %s no-recording\n", argv[4]);
        std::fprintf(stderr, "%s: the tune is never heard\n", argv[4]);
        return 1;
    }
    std::fprintf(stderr, "%s: the tune's frame 0 at the recording's frame %lld\n", argv[4], (long long)*start);
    printBreaks(argv[4], recordingBreaks(recording, tune, *start, kSyncRate));
    return 0;
}

// Reads a BREAKS line back: the counts only (the verdict needs no more).
std::optional<Breaks> readBreaks(const char *path)
{
    std::istringstream words(readText(path));
    std::string tag, label;
    size_t later = 0, startup = 0;
    if (!(words >> tag >> label >> later >> startup) || tag != "BREAKS")
        return std::nullopt;
    Breaks b;
    b.later.resize(later);
    b.startup.resize(startup);
    return b;
}

int withinControl(int argc, char **argv)
{
    const std::optional<Breaks> control = readBreaks(argv[2]);
    if (!control) {
        std::printf("breaks: no control measured (%s)\n", argv[2]);
        return 1;
    }
    int failed = 0;
    for (int i = 3; i < argc; ++i) {
        const std::optional<Breaks> show = readBreaks(argv[i]);
        if (!show || !breaksWithinControl(*show, *control)) {
            std::printf("breaks: %s has %s, its control %zu\n", argv[i],
                        show ? (std::to_string(show->later.size()) + " breaks").c_str() : "no measurement",
                        control->later.size());
            failed = 1;
        }
    }
    return failed;
}

int verdict(int argc, char **argv)
{
    std::vector<std::vector<ChangeResult>> shows;
    for (int i = 3; i < argc; ++i)
        shows.push_back(readChangeResults(readText(argv[i])));
    const SyncVerdict v = judgeChanges(shows, kPartCount - 1, std::atof(argv[2]));
    for (const std::string &f : v.failures)
        std::printf("FAILED: %s\n", f.c_str());
    std::printf("all: %zu changes, %zu within half a period and 5 ms, mean error %+.1f ms (bound ±%s)\n", v.changes,
                v.withinGoal, v.meanErrorMs, argv[2]);
    return v.passed() ? 0 : 1;
}

int analyse(char **argv)
{
    const std::string kind = argv[2];
    const char *label = argv[7];
    const double expectedMs = std::atof(argv[8]);
    const std::string bound = argv[9];
    if (bound != "nearest" && bound != "frame") {
        std::fprintf(stderr, "TOLERANCE is nearest or frame, not %s\n", bound.c_str());
        return 64;
    }
    const Tolerance tolerance = bound == "nearest" ? kNearestFrame : kWithinAFrame;
    TuneTiming tune;
    if (!timeTune(argv[3], tune))
        return 1;
    const std::string log = readText(argv[5]);
    HeardClock clock(kind == "pulse" ? pulseAnchors(log) : kind == "pipewire" ? pipewireAnchors(log) : diskAnchors(log),
                     kind == "pulse" ? Timing::Steady : Timing::Stepped);
    const std::vector<float> recording = readFrames(argv[4]);
    const std::optional<int64_t> start = tuneStartFrame(recording, tune.frames);
    if (clock.empty() || !start) {
        std::printf("RESULT %s no-recording\n", label);
        std::fprintf(stderr, "%s: %s\n", label, clock.empty() ? "no timing in the recording" : "the tune is never heard");
        return 1;
    }
    std::fprintf(stderr, "%s: tune starts at frame %lld of %zu; timing anchors stray by %.2f ms\n", label,
                 (long long)*start, recording.size() / kSyncChannels, double(clock.spreadNs()) / 1e6);
    const std::vector<Sighting> seen = readSightings(readText(argv[6]));
    const std::vector<TunePoint> points =
        followTune(recording, tune.frames, clock, *start, {tune.partEnds, tune.partEnds + kPartCount - 1});
    std::fprintf(stderr, "%s: the tune found in the recording at %zu places, the last %.1f s into it\n", label,
                 points.size(), double(points.back().tuneFrame) / kSyncRate);
    bool failed = false;
    for (int part = 1; part < kPartCount; ++part) {
        const double periodMs = kParts[part - 1].period * 1000;
        const Sighting *s = nullptr;
        for (const Sighting &x : seen)
            if (x.part == part)
                s = &x;
        if (!s) {
            std::printf("RESULT %s %d not-seen %.0f\n", label, part, periodMs);
            failed = true;
            continue;
        }
        bool found = false;
        const int64_t heard = heardAt(points, tune.partEnds[part - 1], found);
        const ChangeDelay d = changeDelay(*s, heard, !found, periodMs, expectedMs, tolerance);
        std::printf("RESULT %s %d %+.1f %.0f %.1f %+.1f%s%s\n", label, part, d.delayMs, periodMs, d.lookMs, d.errorMs,
                    d.byTuneClock ? " by-tune-clock" : "", d.outside ? " OUTSIDE" : "");
        failed = failed || d.outside;
    }
    return failed ? 1 : 0;
}

int writeTune(const char *variant, const char *path)
{
    try {
        xm::writeFile(xm::syncTuneModule(std::atoi(variant)), path);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

// The recorders and the watcher stamp what they see with the clock: on a
// machine busy with other work they run ahead of it where they may (root),
// so that their stamps stay close to the events. Without the right they run
// as they are.
void measureAtHighPriority()
{
    sched_param p{};
    p.sched_priority = 10;
    sched_setscheduler(0, SCHED_FIFO, &p);
}

// The device delay of each click: from the hand-over of its buffer to that
// buffer's first frame being heard (the click's onset, less the frames
// before it in the buffer).
int delays(char **argv)
{
    const std::string kind = argv[2];
    const std::string log = readText(argv[4]);
    HeardClock clock(kind == "pulse" ? pulseAnchors(log) : kind == "pipewire" ? pipewireAnchors(log) : diskAnchors(log),
                     kind == "pulse" ? Timing::Steady : Timing::Stepped);
    const std::vector<int64_t> onsets = clickOnsets(readFrames(argv[3]));
    const std::vector<HandOver> handed = readHandOvers(readText(argv[5]));
    if (clock.empty() || onsets.empty() || handed.empty()) {
        std::printf("DELAY %s none\n", argv[6]);
        return 1;
    }
    std::vector<double> ms, errors;
    const int64_t firstHeard = clock.heardNs(onsets.front());
    for (int64_t onset : onsets) {
        const int64_t heard = clock.heardNs(onset);
        const int index = int(std::llround(double(heard - firstHeard) / 0.5e9));
        const int64_t frame = clickFrame(index);
        for (const HandOver &h : handed) {
            if (frame >= h.firstFrame && frame < h.firstFrame + h.frames) {
                const double before = double(frame - h.firstFrame) * 1e9 / kSyncRate;
                ms.push_back((double(heard - h.atNs) - before) / 1e6);
                errors.push_back(ms.back() - double(h.reportedDelay) * 1e3 / kSyncRate);
                break;
            }
        }
    }
    if (ms.empty()) { // no click fell in a buffer handed over
        std::printf("DELAY %s none\n", argv[6]);
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    std::sort(errors.begin(), errors.end());
    // The delay, and how far it lies from what the output reported.
    std::printf("DELAY %s %.1f %.1f %.1f %zu %+.1f %+.1f %+.1f\n", argv[6], ms[ms.size() / 2], ms.front(), ms.back(),
                ms.size(), errors[errors.size() / 2], errors.front(), errors.back());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    installStopHandlers();
    const std::string what = argc > 1 ? argv[1] : "";
    if (argc > 1 && (what == "record" || what == "watch"))
        measureAtHighPriority();
    if (what == "record" && argc >= 5)
        return record(argc, argv);
    if (what == "watch" && argc == 5)
        return watch(argv);
    if (what == "analyse" && argc == 10)
        return analyse(argv);
    if (what == "tune" && argc == 4)
        return writeTune(argv[2], argv[3]);
    if (what == "probe" && argc == 4) {
        FILE *log = openOut(argv[3], "w");
        const int status = log ? playClicks(std::atoi(argv[2]), log) : 1;
        if (log)
            std::fclose(log);
        return status;
    }
    if (what == "delays" && argc == 7)
        return delays(argv);
    if (what == "render" && argc == 5)
        return render(argv);
    if (what == "breaks" && argc == 5)
        return breaks(argv);
    if (what == "verdict" && argc >= 3)
        return verdict(argc, argv);
    if (what == "within-control" && argc >= 3)
        return withinControl(argc, argv);
    std::fprintf(stderr, "usage: see the head of tests/sync/main.cpp\n");
    return 64;
}
