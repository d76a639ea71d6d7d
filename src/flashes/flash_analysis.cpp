#include "flashes/flash_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "flashes/flash_tracking.h"

namespace {

// WCAG's 10° field: 341x256 pixels of a 1024x768 screen.
constexpr double kFieldOnScreenWidth = 341.0, kFieldOnScreenHeight = 256.0;

int fieldSide(double fieldOnScreen, int picture, int screen)
{
    const int side = int(std::lround(fieldOnScreen * picture / screen));
    return std::clamp(side, 1, picture);
}

// One of the two scales: a transition on either is counted on its own.
template <class Rule>
struct FlashScale {
    FlashScale(int pixels, int positions, int64_t recent)
        : transitions(pixels, recent), levels(size_t(pixels)), masks(pixels), directions(size_t(positions)),
          strongDirections(size_t(positions)), runs(positions), strongRuns(positions), counts(pixels, 48)
    {
    }
    void step(FieldScan &scan, int64_t time)
    {
        transitions.judge(levels.data(), time, masks);
        transitions.keep();
        scan.scan(masks, directions.data(), strongDirections.data());
        runs.add(directions.data());
        strongRuns.add(strongDirections.data());
        counts.add(masks);
    }
    // The window of the frames held, then the oldest one dropped: the
    // strong transitions count as they are, the others no more often than
    // the field's pixels made theirs (flash_analysis.h step 4).
    int closeWindow(FieldScan &scan)
    {
        int made = strongRuns.mostTransitions();
        if (runs.mostTransitions() > made)
            made = std::max(made, scan.mostTransitions(runs.transitions(), counts.counts()));
        runs.dropOldest();
        strongRuns.dropOldest();
        counts.dropOldest();
        return made;
    }

    PixelTransitions<Rule> transitions;
    std::vector<FlashLevel> levels;
    FrameMasks masks;
    std::vector<uint8_t> directions, strongDirections;
    WindowRuns runs, strongRuns;
    PixelCounts counts;
};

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

struct FlashAnalysis::State {
    State(int width, int height, FlashField field, int64_t ticksPerSecond)
        : pixels(width * height), field(field), second(ticksPerSecond),
          scan(width, height, field.width, field.height),
          general(pixels, scan.positions(), recentSpan(ticksPerSecond)),
          red(pixels, scan.positions(), recentSpan(ticksPerSecond))
    {
    }

    int pixels;
    FlashField field;
    int64_t second;
    FieldScan scan;
    FlashScale<GeneralRule> general;
    FlashScale<RedRule> red;
    ColourTable colours;
    uint32_t lastPalette[256]{};
    bool havePalette = false;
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

// The window of the oldest open frame: the frames held are exactly its own.
void FlashAnalysis::closeWindow()
{
    State &s = *state;
    const int first = s.open;
    const int last = int(s.times.size()) - 1;
    const int general = s.general.closeWindow(s.scan), red = s.red.closeWindow(s.scan);
    counted.push_back({first, last, s.times[size_t(first)], general / 2, red / 2});
    ++s.open;
}

void FlashAnalysis::frame(const uint8_t *pixels, const uint32_t *palette, int64_t time)
{
    State &s = *state;
    // Every window this frame falls outside of is complete.
    while (s.open < int(s.times.size()) && time - s.times[size_t(s.open)] >= s.second)
        closeWindow();
    if (!s.havePalette || std::memcmp(palette, s.lastPalette, sizeof s.lastPalette) != 0) {
        s.colours.fill(palette);
        std::memcpy(s.lastPalette, palette, sizeof s.lastPalette);
        s.havePalette = true;
    }
    for (int i = 0; i < s.pixels; ++i) {
        s.general.levels[size_t(i)] = s.colours.luminance[pixels[i]];
        s.red.levels[size_t(i)] = s.colours.red[pixels[i]];
    }
    s.general.step(s.scan, time);
    s.red.step(s.scan, time);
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
        return a.general + a.red > b.general + b.red;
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
