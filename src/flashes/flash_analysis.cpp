#include "flashes/flash_analysis.h"

#include <algorithm>
#include <cmath>

#include "flashes/flash_tracking.h"

namespace {

// WCAG's 10° field: 341x256 pixels of a 1024x768 screen.
constexpr double kFieldOnScreenWidth = 341.0, kFieldOnScreenHeight = 256.0;

int fieldSide(double fieldOnScreen, int picture, int screen)
{
    const int side = int(std::lround(fieldOnScreen * picture / screen));
    return std::clamp(side, 1, picture);
}

// General and red flashes together, in the reading that finds more.
int both(const FlashWindow &w)
{
    return std::max(w.combined.general + w.combined.red, w.plain.general + w.plain.red);
}

} // namespace

int64_t recentSpan(int64_t ticksPerSecond)
{
    return ticksPerSecond / 10;
}

FlashField fieldForScreen(int pictureWidth, int pictureHeight, int screenWidth, int screenHeight)
{
    return {fieldSide(kFieldOnScreenWidth, pictureWidth, screenWidth),
            fieldSide(kFieldOnScreenHeight, pictureHeight, screenHeight)};
}

// The analysis holds the frames of the oldest window still open; it grows
// to hold a second of any sequence.
constexpr int kFramesAtFirst = 48, kRunsAtFirst = 8;

struct FlashAnalysis::State {
    State(int width, int height, FlashField field, int64_t ticksPerSecond)
        : field(field), second(ticksPerSecond),
          general(width, height, &field, 1, recentSpan(ticksPerSecond), kFramesAtFirst, kRunsAtFirst, true),
          red(width, height, &field, 1, recentSpan(ticksPerSecond), kFramesAtFirst, kRunsAtFirst, true)
    {
    }

    FlashField field;
    int64_t second;
    PaletteLevels levels;
    FlashScale<GeneralRule> general;
    FlashScale<RedRule> red;
    std::vector<int64_t> times; // of every frame so far
    int open = 0;               // the first frame whose window is still open
};

FlashAnalysis::FlashAnalysis(int width, int height, FlashField field, int64_t ticksPerSecond)
    : state(std::make_unique<State>(width, height,
                                    FlashField{std::clamp(field.width, 1, width), std::clamp(field.height, 1, height)},
                                    ticksPerSecond))
{
}

FlashAnalysis::~FlashAnalysis() = default;

FlashField FlashAnalysis::field() const
{
    return state->field;
}

// The window of the oldest open frame: the frames held are exactly its
// own. A flash is a pair of transitions. Then its first frame leaves.
void FlashAnalysis::closeWindow()
{
    State &s = *state;
    const int first = s.open;
    const int last = int(s.times.size()) - 1;
    const FlashCount combined{s.general.combinedTransitions(0) / 2, s.red.combinedTransitions(0) / 2};
    const FlashCount plain{s.general.plainTransitions(0, false) / 2, s.red.plainTransitions(0, false) / 2};
    counted.push_back({first, last, s.times[size_t(first)], combined, plain});
    s.general.dropThrough(uint32_t(first));
    s.red.dropThrough(uint32_t(first));
    ++s.open;
}

void FlashAnalysis::frame(const uint8_t *pixels, const uint32_t *palette, int64_t time)
{
    State &s = *state;
    // Every window this frame falls outside of is complete.
    while (s.open < int(s.times.size()) && time - s.times[size_t(s.open)] >= s.second)
        closeWindow();
    s.levels.use(palette);
    s.general.judge(pixels, s.levels.general(), time);
    s.general.keep();
    s.red.judge(pixels, s.levels.red(), time);
    s.red.keep();
    s.times.push_back(time);
}

void FlashAnalysis::finish()
{
    while (state->open < int(state->times.size()))
        closeWindow();
}

std::vector<FlashWindow> worstWindows(const std::vector<FlashWindow> &windows, int count)
{
    std::vector<FlashWindow> order;
    for (const FlashWindow &w : windows)
        if (w.worst() > 0)
            order.push_back(w);
    std::stable_sort(order.begin(), order.end(), [](const FlashWindow &a, const FlashWindow &b) {
        if (a.worst() != b.worst())
            return a.worst() > b.worst();
        return both(a) > both(b);
    });
    std::vector<FlashWindow> chosen;
    for (const FlashWindow &w : order) {
        if (int(chosen.size()) == count)
            break;
        const bool overlaps = std::any_of(chosen.begin(), chosen.end(), [&](const FlashWindow &c) {
            return w.first <= c.last && c.first <= w.last;
        });
        if (!overlaps)
            chosen.push_back(w);
    }
    return chosen;
}
