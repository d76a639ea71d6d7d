#include "flash_tracking.h"

#include <algorithm>
#include <cmath>

namespace {

// An 8-bit sRGB channel as linear light, 0..1.
double linear(uint32_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

constexpr double kSaturatedRed = 0.8; // R / (R + G + B) at least this

// A new extreme replaces the old one; at the same level, a saturated red
// is kept, so that a transition to or from it is not missed.
void extendLow(FlashLevel &low, FlashLevel now)
{
    if (now.value < low.value || (now.value == low.value && now.saturated))
        low = now;
}

void extendHigh(FlashLevel &high, FlashLevel now)
{
    if (now.value > high.value || (now.value == high.value && now.saturated))
        high = now;
}

// Called for every pixel of every frame, so kept where the loop can inline it.
template <class Rule>
Direction stepPixel(PixelState &p, FlashLevel now)
{
    // Before the first transition both extremes are watched; after one up
    // only the brightest since, after one down only the darkest since.
    if (p.last != kUp) {
        extendLow(p.low, now);
        if (now.value > p.low.value && Rule::transition(p.low, now)) {
            p.last = kUp;
            p.high = now;
            return kUp;
        }
    }
    if (p.last != kDown) {
        extendHigh(p.high, now);
        if (now.value < p.high.value && Rule::transition(now, p.high)) {
            p.last = kDown;
            p.low = now;
            return kDown;
        }
    }
    return kNone;
}

} // namespace

void ColourTable::fill(const uint32_t *palette)
{
    for (int i = 0; i < 256; ++i) {
        const double r = linear(palette[i] >> 16 & 0xff), g = linear(palette[i] >> 8 & 0xff),
                     b = linear(palette[i] & 0xff);
        luminance[i] = {float(0.2126 * r + 0.7152 * g + 0.0722 * b), false};
        const double sum = r + g + b;
        red[i] = {float(std::max(0.0, (r - g - b) * 320.0)), sum > 0 && r / sum >= kSaturatedRed};
    }
}

template <class Rule>
PixelTransitions<Rule>::PixelTransitions(int count) : pixels(size_t(count))
{
}

template <class Rule>
typename PixelTransitions<Rule>::Counts PixelTransitions<Rule>::step(const FlashLevel *levels, uint8_t *up, uint8_t *down)
{
    const size_t n = pixels.size();
    Counts counts;
    if (!started) {
        for (size_t i = 0; i < n; ++i) {
            pixels[i] = {levels[i], levels[i], kNone};
            up[i] = down[i] = 0;
        }
        started = true;
        return counts;
    }
    for (size_t i = 0; i < n; ++i) {
        const Direction d = stepPixel<Rule>(pixels[i], levels[i]);
        up[i] = d == kUp;
        down[i] = d == kDown;
        counts.up += up[i];
        counts.down += down[i];
    }
    return counts;
}

template class PixelTransitions<GeneralRule>;
template class PixelTransitions<RedRule>;

FieldScan::FieldScan(int width, int height, int fieldWidth, int fieldHeight)
    : width(width), height(height), fieldWidth(fieldWidth), fieldHeight(fieldHeight),
      columns(width - fieldWidth + 1), rows(height - fieldHeight + 1),
      upSums(size_t(width + 1) * (height + 1)), downSums(size_t(width + 1) * (height + 1))
{
}

void FieldScan::integrate(const uint8_t *mask, std::vector<int32_t> &sums) const
{
    const int stride = width + 1;
    for (int y = 0; y < height; ++y) {
        int32_t row = 0;
        for (int x = 0; x < width; ++x) {
            row += mask[size_t(y) * width + x];
            sums[size_t(y + 1) * stride + x + 1] = sums[size_t(y) * stride + x + 1] + row;
        }
    }
}

int FieldScan::fieldCount(const std::vector<int32_t> &sums, int x, int y) const
{
    const int stride = width + 1;
    const size_t top = size_t(y) * stride, bottom = size_t(y + fieldHeight) * stride;
    return sums[bottom + x + fieldWidth] - sums[top + x + fieldWidth] - sums[bottom + x] + sums[top + x];
}

void FieldScan::scan(const uint8_t *up, int upCount, const uint8_t *down, int downCount, uint8_t *out)
{
    // A picture with no more than a quarter field of transitions in all
    // has none at any position: most frames end here.
    const bool anyUp = overQuarter(upCount);
    const bool anyDown = overQuarter(downCount);
    std::fill(out, out + positions(), uint8_t(kNone));
    if (anyUp)
        integrate(up, upSums);
    if (anyDown)
        integrate(down, downSums);
    if (!anyUp && !anyDown)
        return;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            uint8_t d = kNone;
            if (anyUp && overQuarter(fieldCount(upSums, x, y)))
                d |= kUp;
            if (anyDown && overQuarter(fieldCount(downSums, x, y)))
                d |= kDown;
            out[size_t(y) * columns + x] = d;
        }
}

WindowRuns::WindowRuns(int positions) : events(size_t(positions)), repeats(size_t(positions)), last(size_t(positions))
{
}

void WindowRuns::add(const uint8_t *directions)
{
    const int64_t frame = firstFrame + int64_t(frames.size());
    std::vector<Event> &now = frames.emplace_back();
    for (size_t p = 0; p < events.size(); ++p) {
        const Direction d = Direction(directions[p]);
        if (d == kNone)
            continue;
        Last &before = last[p];
        if (before.frame >= firstFrame) {
            Event &previous = frames[size_t(before.frame - firstFrame)][before.index];
            if (d != kBoth && previous.direction == d) {
                previous.repeatedNext = true;
                ++repeats[p];
            }
        }
        before = {frame, uint32_t(now.size())};
        now.push_back({int32_t(p), d, false});
        ++events[p];
        ++held;
    }
}

void WindowRuns::dropOldest()
{
    if (frames.empty())
        return;
    for (const Event &e : frames.front()) {
        --events[size_t(e.position)];
        --held;
        if (e.repeatedNext)
            --repeats[size_t(e.position)];
    }
    frames.pop_front();
    ++firstFrame;
}

int WindowRuns::mostTransitions() const
{
    int most = 0;
    if (held == 0)
        return 0;
    for (size_t p = 0; p < events.size(); ++p)
        most = std::max(most, events[p] - repeats[p]);
    return most;
}
