#include "analysis.h"

#include "clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

constexpr double kNanosPerFrame = 1e9 / kSyncRate;

// Calls `take` with each line of a log, as a C string for sscanf.
template <class Take>
void forEachLine(const std::string &log, Take take)
{
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        take(line.c_str());
}

int64_t lineAt(const Anchor &a)
{
    return a.heardNs - int64_t(std::llround(double(a.frame) * kNanosPerFrame));
}

int64_t median(std::vector<int64_t> v)
{
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

std::vector<Anchor> sortedByFrame(std::vector<Anchor> a)
{
    std::stable_sort(a.begin(), a.end(), [](const Anchor &x, const Anchor &y) { return x.frame < y.frame; });
    return a;
}

// Whether the tune's `frames` from `tuneFrame` are loud enough to tell
// apart from silence and from one another: near-silence matches anywhere.
bool audible(const std::vector<float> &tune, int64_t tuneFrame, int64_t frames)
{
    double power = 0;
    for (int64_t i = tuneFrame * kSyncChannels; i < (tuneFrame + frames) * kSyncChannels; ++i)
        power += double(tune[size_t(i)]) * tune[size_t(i)];
    return power / double(frames * kSyncChannels) >= 1e-4;
}

} // namespace

HeardClock::HeardClock(std::vector<Anchor> anchors, Timing timing) : anchors(sortedByFrame(std::move(anchors))), timing(timing)
{
}

int64_t HeardClock::heardNs(int64_t frame) const
{
    if (anchors.empty())
        return 0;
    const auto after = std::upper_bound(anchors.begin(), anchors.end(), frame,
                                        [](int64_t f, const Anchor &a) { return f < a.frame; });
    int64_t line;
    if (timing == Timing::Stepped) {
        // The write that holds the frame started at its anchor.
        line = lineAt(after == anchors.begin() ? anchors.front() : *(after - 1));
    } else {
        // The anchors within a quarter second either side agree on the line
        // but for the jitter of each reply; their median stands for it.
        // Past the ends, the nearest fifty do.
        std::vector<int64_t> near;
        for (const Anchor &a : anchors)
            if (std::llabs(a.frame - frame) <= kSyncRate / 4)
                near.push_back(lineAt(a));
        if (near.empty()) {
            const auto from = after == anchors.end() ? anchors.end() - std::min<ptrdiff_t>(50, ptrdiff_t(anchors.size()))
                                                     : anchors.begin();
            const auto to = after == anchors.end() ? anchors.end() : anchors.begin() + std::min<ptrdiff_t>(50, ptrdiff_t(anchors.size()));
            for (auto a = from; a != to; ++a)
                near.push_back(lineAt(*a));
        }
        line = median(near);
    }
    return line + int64_t(std::llround(double(frame) * kNanosPerFrame));
}

int64_t HeardClock::frameAt(int64_t ns) const
{
    int64_t low = 0, high = lastFrame();
    while (low < high) {
        const int64_t mid = low + (high - low) / 2;
        if (heardNs(mid) < ns)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

int64_t HeardClock::spreadNs() const
{
    if (anchors.size() < 2)
        return 0;
    std::vector<int64_t> lines;
    for (const Anchor &a : anchors)
        lines.push_back(lineAt(a));
    std::sort(lines.begin(), lines.end());
    // The middle 90 %: a reply held up by a busy machine says nothing of the sink.
    return lines[lines.size() * 95 / 100] - lines[lines.size() * 5 / 100];
}

// "P <reply ns> <round trip ns> <write index> <sink µs> <source µs> <read index>":
// the frame at the write index left the monitor source `source µs` before
// the reply and is heard `sink µs` after it left.
std::vector<Anchor> pulseAnchors(const std::string &log)
{
    std::vector<Anchor> out;
    forEachLine(log, [&](const char *line) {
        long long at = 0, trip = 0, write = 0, read = 0;
        unsigned long long sink = 0, source = 0;
        if (std::sscanf(line, "P %lld %lld %lld %llu %llu %lld", &at, &trip, &write, &sink, &source, &read) == 6)
            out.push_back({write / kFrameBytes, at + (int64_t(sink) - int64_t(source)) * 1000});
    });
    return out;
}

// "W <cycle ns> <frames before> <frames> <callback ns>": the monitor hands
// on in this cycle what the sink consumed in the one before.
std::vector<Anchor> pipewireAnchors(const std::string &log)
{
    std::vector<Anchor> out;
    forEachLine(log, [&](const char *line) {
        long long cycle = 0, callback = 0;
        unsigned long long before = 0;
        unsigned frames = 0;
        if (std::sscanf(line, "W %lld %llu %u %lld", &cycle, &before, &frames, &callback) == 4)
            out.push_back({int64_t(before), cycle - int64_t(std::llround(frames * kNanosPerFrame))});
    });
    return out;
}

// "D <ns> <bytes>": the bytes between the last size and this one were
// written, and so handed to the listener, at this moment.
std::vector<Anchor> diskAnchors(const std::string &log)
{
    std::vector<Anchor> out;
    long long size = 0;
    forEachLine(log, [&](const char *line) {
        long long at = 0, now = 0;
        if (std::sscanf(line, "D %lld %lld", &at, &now) != 2)
            return;
        if (now > size)
            out.push_back({size / kFrameBytes, at});
        size = now;
    });
    return out;
}

std::optional<int64_t> tuneStartFrame(const std::vector<float> &recording, const std::vector<float> &tune)
{
    constexpr float kFloor = 0.002f; // well above 16-bit rounding, well below a note
    auto firstLoud = [](const std::vector<float> &v) -> int64_t {
        for (size_t i = 0; i < v.size(); ++i)
            if (std::fabs(v[i]) > kFloor)
                return int64_t(i / kSyncChannels);
        return -1;
    };
    const int64_t inTune = firstLoud(tune), inRecording = firstLoud(recording);
    if (inTune < 0 || inRecording < 0)
        return std::nullopt;
    // The onset alone can be off: the sound may swell slowly, and a server
    // that starts a stream may keep its first frames from the monitor (more
    // than a second of them, seen on PulseAudio with another show beside
    // it). The first window of the tune's opening (its onset, then every
    // tenth of a second for ten seconds) found sample for sample near the
    // onset places the tune exactly.
    constexpr int64_t kIn = kSyncRate / 10;
    constexpr double kMatched = 1e-6;
    for (int64_t into = 0; into <= 100 * kIn; into += kIn) {
        double error = 0;
        const int64_t at =
            locateInRecording(recording, tune, inTune + into, inRecording - into - 96, inRecording + 2 * kIn, error);
        if (at >= 0 && error < kMatched)
            return at - inTune - into;
    }
    return std::nullopt;
}

int64_t locateInRecording(const std::vector<float> &recording, const std::vector<float> &tune, int64_t tuneFrame,
                          int64_t from, int64_t to, double &error)
{
    constexpr int64_t kSpan = 128; // within one graph cycle, where no frame can be missing
    const int64_t recorded = int64_t(recording.size() / kSyncChannels);
    const int64_t rendered = int64_t(tune.size() / kSyncChannels);
    from = std::max<int64_t>(0, from);
    to = std::min(to, recorded - kSpan);
    if (tuneFrame < 0 || tuneFrame + kSpan > rendered || from > to)
        return -1;
    const float *want = tune.data() + tuneFrame * kSyncChannels;
    int64_t best = -1;
    double bestSum = INFINITY;
    for (int64_t at = from; at <= to; ++at) {
        const float *got = recording.data() + at * kSyncChannels;
        double sum = 0;
        for (int64_t i = 0; i < kSpan * kSyncChannels && sum < bestSum; ++i) {
            const double d = double(got[i]) - want[i];
            sum += d * d;
        }
        if (sum < bestSum) {
            bestSum = sum;
            best = at;
        }
    }
    error = bestSum / double(kSpan * kSyncChannels);
    return best;
}

std::vector<Sighting> readSightings(const std::string &log)
{
    std::vector<Sighting> out;
    forEachLine(log, [&](const char *line) {
        Sighting s{};
        long long before = 0, seen = 0;
        if (std::sscanf(line, "S %d %lld %lld", &s.part, &before, &seen) == 3) {
            s.beforeNs = before;
            s.seenNs = seen;
            out.push_back(s);
        }
    });
    return out;
}

std::vector<TunePoint> followTune(const std::vector<float> &recording, const std::vector<float> &tune,
                                  const HeardClock &clock, int64_t start, std::vector<int64_t> alsoAt)
{
    constexpr int64_t kStep = kSyncRate / 2, kReach = kSyncRate * 15 / 100, kStalled = kSyncRate * 3 / 2, kSpan = 128;
    // A match leaves next to nothing but 16-bit rounding; a wrong place
    // leaves the music's own loudness.
    constexpr double kMatched = 1e-6;
    const int64_t rendered = int64_t(tune.size() / kSyncChannels);
    for (int64_t f = kStep; f < rendered; f += kStep)
        alsoAt.push_back(f);
    std::sort(alsoAt.begin(), alsoAt.end());
    std::vector<TunePoint> points{{0, clock.heardNs(start)}};
    int64_t lastAt = start;
    for (int64_t f : alsoAt) {
        if (f + kSpan > rendered)
            break;
        if (!audible(tune, f, kSpan))
            continue;
        // The recording holds the tune frame after frame, but for the
        // frames a starved player or recorder lost or the silence it let in.
        // Where such a gap cuts the window, a window a little later still
        // tells when this frame was heard.
        // A player stalled for longer lets in more silence: when the tune
        // is not near where it should be, it is looked for further on.
        const int64_t lastFound = points.back().tuneFrame;
        for (int64_t later = 0; later < kSyncRate / 50; later += kSpan / 2) {
            const int64_t predicted = lastAt + (f + later - lastFound);
            double error = 0;
            int64_t at = locateInRecording(recording, tune, f + later, predicted - kReach, predicted + kReach, error);
            if (at < 0 || error >= kMatched)
                at = locateInRecording(recording, tune, f + later, predicted + kReach, predicted + kStalled, error);
            if (at >= 0 && error < kMatched) {
                points.push_back({f, clock.heardNs(at) - int64_t(std::llround(double(later) * kNanosPerFrame))});
                lastAt = at - later;
                break;
            }
        }
    }
    return points;
}

int64_t heardAt(const std::vector<TunePoint> &points, int64_t tuneFrame, bool &found)
{
    const TunePoint *before = &points.front();
    for (const TunePoint &p : points)
        if (p.tuneFrame <= tuneFrame)
            before = &p;
    found = before->tuneFrame == tuneFrame;
    return before->heardNs + int64_t(std::llround(double(tuneFrame - before->tuneFrame) * kNanosPerFrame));
}

ChangeDelay changeDelay(const Sighting &seen, int64_t heardNs, bool byTuneClock, double periodMs, double expectedMs,
                        Tolerance tolerance)
{
    ChangeDelay d{};
    d.toPart = seen.part;
    d.delayMs = double((seen.beforeNs + seen.seenNs) / 2 - heardNs) / 1e6;
    d.errorMs = d.delayMs - expectedMs;
    d.lookMs = double(seen.seenNs - seen.beforeNs) / 1e6;
    d.periodMs = periodMs;
    d.byTuneClock = byTuneClock;
    // The change came between the two looks: it is outside only if every
    // moment between them is.
    d.outside = std::fabs(d.errorMs) - d.lookMs / 2 > tolerance.halfPeriods * periodMs / 2 + tolerance.slackMs;
    return d;
}

namespace {

// The first frame of the block of `frames` from `at` that differs from the
// tune's from `tuneFrame` by more than rounding, or -1 if none does; a block
// not wholly in the recording differs at its first frame outside.
int64_t firstDifference(const std::vector<float> &recording, const std::vector<float> &tune, int64_t at,
                        int64_t tuneFrame, int64_t frames)
{
    constexpr float kRounding = 4e-3f; // well above 16-bit rounding, well below the tune's level
    const int64_t recorded = int64_t(recording.size() / kSyncChannels);
    for (int64_t i = 0; i < frames; ++i) {
        if (at + i < 0 || at + i >= recorded)
            return i;
        for (int c = 0; c < kSyncChannels; ++c)
            if (std::fabs(recording[size_t((at + i) * kSyncChannels + c)] - tune[size_t((tuneFrame + i) * kSyncChannels + c)]) >
                kRounding)
                return i;
    }
    return -1;
}

} // namespace

std::vector<Gap> soundGaps(const std::vector<float> &recording, const std::vector<float> &tune, int64_t start,
                           int64_t from, int64_t to)
{
    constexpr int64_t kBlock = 1024, kSpan = 128;
    std::vector<Gap> gaps;
    to = std::min(to, int64_t(tune.size() / kSyncChannels) - kBlock);
    const int64_t recorded = int64_t(recording.size() / kSyncChannels);
    int64_t offset = start; // the recording's frame of the tune's frame 0
    // Up to `to`, or the recording's end, where the show stopped.
    for (int64_t f = std::max<int64_t>(from, 0); f < to && f + offset + kBlock <= recorded;) {
        const int64_t differs = firstDifference(recording, tune, f + offset, f, kBlock);
        if (differs < 0 || !audible(tune, f, kBlock)) {
            f += kBlock;
            continue;
        }
        // Where the tune goes on: a window a little past the first
        // difference (the frames right after it may be the lost ones).
        int64_t resume = 0, at = -1;
        for (int64_t k = 1; k <= 8 && at < 0; ++k) {
            resume = f + differs + k * kSpan;
            double error = 0;
            at = locateInRecording(recording, tune, resume, resume + offset - kSyncRate / 4,
                                   resume + offset + kSyncRate, error);
            if (error >= 1e-6)
                at = -1;
        }
        if (at < 0) {
            gaps.push_back({f + differs, INT64_MAX});
            break;
        }
        const int64_t shift = at - resume - offset;
        if (shift == 0) { // a difference within the block, not a break: on past it
            f = resume;
            continue;
        }
        gaps.push_back({f + differs, shift});
        offset += shift;
        f = resume;
    }
    return gaps;
}

Breaks splitStartup(const std::vector<Gap> &gaps, int64_t streamStart, int64_t rate)
{
    Breaks b;
    for (const Gap &g : gaps)
        (g.tuneFrame < streamStart + kStartupMs * rate / 1000 ? b.startup : b.later).push_back(g);
    return b;
}

Breaks recordingBreaks(const std::vector<float> &recording, const std::vector<float> &tune, int64_t start,
                       int64_t rate)
{
    auto silent = [&](size_t frame) {
        return std::abs(recording[frame * kSyncChannels]) < 1e-4f &&
               std::abs(recording[frame * kSyncChannels + 1]) < 1e-4f;
    };
    const size_t frames = recording.size() / kSyncChannels, tail = size_t(rate / 10);
    size_t sound = 0, last = frames;
    while (sound < frames && silent(sound))
        ++sound;
    while (last > sound && silent(last - 1))
        --last;
    const std::vector<float> heard(recording.begin(),
                                   recording.begin() + std::ptrdiff_t((std::max(last, sound + tail) - tail) * kSyncChannels));
    const int64_t first = std::max<int64_t>(0, int64_t(sound) - start);
    return splitStartup(soundGaps(heard, tune, start, first, INT64_MAX), first, rate);
}

double gapMs(const Gap &gap, int64_t rate)
{
    if (gap.frames == INT64_MAX)
        return 1000.0;
    return double(gap.frames < 0 ? -gap.frames : gap.frames) * 1000.0 / double(rate);
}

bool breaksWithinControl(const Breaks &show, const Breaks &control)
{
    return show.later.size() <= control.later.size();
}

std::vector<ChangeResult> readChangeResults(const std::string &text)
{
    std::vector<ChangeResult> changes;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string tag, show, part, delay;
        if (!(words >> tag >> show >> part >> delay) || tag != "RESULT" || part.size() != 1 ||
            part[0] < '1' || part[0] > '9')
            continue;
        ChangeResult c;
        c.show = show;
        c.toPart = part[0] - '0';
        c.seen = delay != "not-seen";
        if (c.seen)
            words >> c.periodMs >> c.lookMs >> c.errorMs;
        else
            words >> c.periodMs;
        std::string mark;
        while (words >> mark)
            c.outside = c.outside || mark == "OUTSIDE";
        changes.push_back(c);
    }
    return changes;
}

SyncVerdict judgeChanges(const std::vector<std::vector<ChangeResult>> &shows, size_t changesPerShow,
                         double meanBoundMs)
{
    SyncVerdict v;
    double total = 0;
    char text[160];
    for (size_t i = 0; i < shows.size(); ++i) {
        const std::vector<ChangeResult> &show = shows[i];
        const std::string name = show.empty() ? "show " + std::to_string(i + 1) : show.front().show;
        if (show.size() != changesPerShow) {
            std::snprintf(text, sizeof text, "%s: %zu of %zu changes reported", name.c_str(), show.size(),
                          changesPerShow);
            v.failures.push_back(text);
        }
        for (const ChangeResult &c : show) {
            if (!c.seen) {
                std::snprintf(text, sizeof text, "%s: change to part %d not seen", name.c_str(), c.toPart + 1);
                v.failures.push_back(text);
                continue;
            }
            if (c.outside) {
                std::snprintf(text, sizeof text, "%s: change to part %d %+.1f ms off, past its tolerance",
                              name.c_str(), c.toPart + 1, c.errorMs);
                v.failures.push_back(text);
            }
            ++v.changes;
            total += c.errorMs;
            if (std::abs(c.errorMs) - c.lookMs / 2 <= c.periodMs / 2 + 5)
                ++v.withinGoal;
        }
    }
    if (v.changes == 0) {
        v.failures.push_back("no change measured");
        return v;
    }
    v.meanErrorMs = total / double(v.changes);
    if (std::abs(v.meanErrorMs) > meanBoundMs) {
        std::snprintf(text, sizeof text, "mean error %+.1f ms, past ±%.0f", v.meanErrorMs, meanBoundMs);
        v.failures.push_back(text);
    }
    return v;
}
