#include "flashes/flash_watch.h"

#include <algorithm>
#include <vector>

#include "flashes/flash_tracking.h"

namespace {

// More than kFlashesAllowed flashes is this many transitions or more; the
// runs kept at a position saturate there.
constexpr int kTransitionsOver = 2 * (kFlashesAllowed + 1);

// Whether the frame judged last takes any field of the scale past the
// threshold in either reading.
template <class Rule>
bool over(FlashScale<Rule> &scale, int fieldCount)
{
    for (int f = 0; f < fieldCount; ++f)
        if (scale.plainTransitions(f, true) >= kTransitionsOver || scale.combinedReaches(f, kTransitionsOver, true))
            return true;
    return false;
}

} // namespace

struct FlashWatch::State {
    State(int width, int height, const FlashField *fields, int fieldCount, int64_t second, int frames)
        : fieldCount(fieldCount), second(second),           general(width, height, fields, fieldCount, recentSpan(second), frames, kTransitionsOver, false),
          red(width, height, fields, fieldCount, recentSpan(second), frames, kTransitionsOver, false),
          held(size_t(frames))
    {
    }

    // A frame held: its time and its number.
    struct Held {
        int64_t time;
        uint32_t frame;
    };

    int fieldCount;
    int64_t second;
    PaletteLevels levels;
    FlashScale<GeneralRule> general;
    FlashScale<RedRule> red;
    std::vector<Held> held; // the frames of the trailing second, a ring from `first`
    size_t first = 0, count = 0;
    int64_t judgedAt = 0;
};

FlashWatch::FlashWatch(int width, int height, const FlashField *fields, int fieldCount, int64_t ticksPerSecond,
                       int framesPerSecond)
    : state(std::make_unique<State>(width, height, fields, fieldCount, ticksPerSecond, framesPerSecond + 1))
{
}

FlashWatch::~FlashWatch() = default;

// The frames up to the one held at the front leave, with all they did.
void FlashWatch::dropFront(size_t frames)
{
    State &s = *state;
    if (frames == 0)
        return;
    const uint32_t last = s.held[(s.first + frames - 1) % s.held.size()].frame;
    s.first = (s.first + frames) % s.held.size();
    s.count -= frames;
    s.general.dropThrough(last);
    s.red.dropThrough(last);
}

// What falls out of the trailing second leaves.
void FlashWatch::dropUpTo(int64_t oldest)
{
    State &s = *state;
    size_t leaving = 0;
    while (leaving < s.count && s.held[(s.first + leaving) % s.held.size()].time <= oldest)
        ++leaving;
    dropFront(leaving);
}

// A frame held at `time`, numbered `frame`; frames closer than promised
// push the oldest out early.
void FlashWatch::addHeld(int64_t time, uint32_t frame)
{
    State &s = *state;
    if (s.count == s.held.size())
        dropFront(1);
    s.held[(s.first + s.count) % s.held.size()] = {time, frame};
    ++s.count;
}

bool FlashWatch::allows(const uint8_t *pixels, const uint32_t *palette, int64_t time)
{
    State &s = *state;
    dropUpTo(time - s.second);
    s.levels.use(palette);
    s.judgedAt = time;
    s.general.judge(pixels, s.levels.general(), time);
    s.red.judge(pixels, s.levels.red(), time);
    return !over(s.general, s.fieldCount) && !over(s.red, s.fieldCount);
}

void FlashWatch::keep()
{
    State &s = *state;
    addHeld(s.judgedAt, s.general.serial());
    s.general.keep();
    s.red.keep();
}

void FlashWatch::showAgain(int64_t time)
{
    State &s = *state;
    dropUpTo(time - s.second);
    addHeld(time, s.general.serial());
    s.general.repeat(time);
    s.red.repeat(time);
}
