#include "flashes/flash_watch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "flashes/flash_tracking.h"

namespace {

// More than kFlashesAllowed flashes is this many transitions or more.
constexpr int kTransitionsOver = 2 * (kFlashesAllowed + 1);
static_assert(kTransitionsOver <= TrailingRuns::kKept, "the runs kept must reach the threshold");

// One field on one scale: its trailing runs (all and strong) and this
// frame's directions.
struct WatchedField {
    WatchedField(int width, int height, FlashField f)
        : scan(width, height, f.width, f.height), directions(size_t(scan.positions())),
          strong(size_t(scan.positions())), made(size_t(scan.positions())), runs(scan.positions()),
          strongRuns(scan.positions())
    {
    }
    FieldScan scan;
    std::vector<uint8_t> directions, strong;
    std::vector<int32_t> made;
    TrailingRuns runs, strongRuns;
};

// One scale: every pixel's transitions and their counts over the trailing
// second, and the fields.
template <class Rule>
struct WatchedScale {
    WatchedScale(int width, int height, const FlashField *fields, int fieldCount, int64_t recent, int frames)
        : transitions(width * height, recent), levels(size_t(width) * height), masks(width * height),
          counts(width * height, frames)
    {
        watched.reserve(size_t(fieldCount));
        for (int f = 0; f < fieldCount; ++f)
            watched.emplace_back(width, height, fields[f]);
    }

    bool allows(int64_t time)
    {
        transitions.judge(levels.data(), time, masks);
        for (WatchedField &f : watched) {
            // A frame with no transition at any position adds none: what is
            // held is within the threshold already.
            if (!f.scan.scan(masks, f.directions.data(), f.strong.data()))
                continue;
            if (f.strongRuns.with(f.strong.data(), f.made.data()) >= kTransitionsOver)
                return false;
            if (f.runs.with(f.directions.data(), f.made.data()) >= kTransitionsOver &&
                f.scan.anyAtLeast(kTransitionsOver, f.made.data(), counts.counts(), &masks))
                return false;
        }
        return true;
    }
    void keep(int64_t time)
    {
        transitions.keep();
        counts.add(masks);
        for (WatchedField &f : watched) {
            f.runs.add(f.directions.data(), time);
            f.strongRuns.add(f.strong.data(), time);
        }
    }
    void showAgain(int64_t time)
    {
        transitions.repeat(time);
        counts.addNone();
    }
    void dropUpTo(int64_t oldest, bool dropFrame)
    {
        for (WatchedField &f : watched) {
            f.runs.dropUpTo(oldest);
            f.strongRuns.dropUpTo(oldest);
        }
        if (dropFrame)
            counts.dropOldest();
    }

    PixelTransitions<Rule> transitions;
    std::vector<FlashLevel> levels;
    FrameMasks masks;
    PixelCounts counts;
    std::vector<WatchedField> watched;
};

} // namespace

struct FlashWatch::State {
    State(int width, int height, const FlashField *fields, int fieldCount, int64_t second, int frames)
        : pixels(size_t(width) * height), second(second),
          general(width, height, fields, fieldCount, recentSpan(second), frames),
          red(width, height, fields, fieldCount, recentSpan(second), frames), times(size_t(frames))
    {
    }

    size_t pixels;
    int64_t second;
    WatchedScale<GeneralRule> general;
    WatchedScale<RedRule> red;
    ColourTable colours;
    uint32_t lastPalette[256]{};
    bool havePalette = false;
    std::vector<int64_t> times; // of the frames held, a ring from `first`
    size_t first = 0, held = 0;
    int64_t judgedAt = 0;
};

FlashWatch::FlashWatch(int width, int height, const FlashField *fields, int fieldCount, int64_t ticksPerSecond,
                       int framesPerSecond)
    : state(std::make_unique<State>(width, height, fields, fieldCount, ticksPerSecond, framesPerSecond + 1))
{
}

FlashWatch::~FlashWatch() = default;

// What falls out of the trailing second leaves.
void FlashWatch::dropUpTo(int64_t oldest)
{
    State &s = *state;
    while (s.held > 0 && s.times[s.first] <= oldest) {
        s.general.dropUpTo(oldest, true);
        s.red.dropUpTo(oldest, true);
        s.first = (s.first + 1) % s.times.size();
        --s.held;
    }
    s.general.dropUpTo(oldest, false);
    s.red.dropUpTo(oldest, false);
}

// A frame kept at `time`; frames closer than promised push the oldest out early.
void FlashWatch::addTime(int64_t time)
{
    State &s = *state;
    if (s.held == s.times.size()) {
        s.general.counts.dropOldest();
        s.red.counts.dropOldest();
        s.first = (s.first + 1) % s.times.size();
        --s.held;
    }
    s.times[(s.first + s.held) % s.times.size()] = time;
    ++s.held;
}

bool FlashWatch::allows(const uint8_t *pixels, const uint32_t *palette, int64_t time)
{
    State &s = *state;
    dropUpTo(time - s.second);
    if (!s.havePalette || std::memcmp(palette, s.lastPalette, sizeof s.lastPalette) != 0) {
        s.colours.fill(palette);
        std::memcpy(s.lastPalette, palette, sizeof s.lastPalette);
        s.havePalette = true;
    }
    for (size_t i = 0; i < s.pixels; ++i) {
        s.general.levels[i] = s.colours.luminance[pixels[i]];
        s.red.levels[i] = s.colours.red[pixels[i]];
    }
    s.judgedAt = time;
    return s.general.allows(time) && s.red.allows(time);
}

void FlashWatch::keep()
{
    State &s = *state;
    addTime(s.judgedAt);
    s.general.keep(s.judgedAt);
    s.red.keep(s.judgedAt);
}

void FlashWatch::showAgain(int64_t time)
{
    State &s = *state;
    dropUpTo(time - s.second);
    addTime(time);
    s.general.showAgain(time);
    s.red.showAgain(time);
}
