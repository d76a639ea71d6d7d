#include "flashes/flash_tracking.h"

#include <algorithm>
#include <climits>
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
    FlashLevel low{p.low, p.lowSaturated}, high{p.high, p.highSaturated};
    Direction made = kNone;
    // Before the first transition both extremes are watched; after one up
    // only the brightest since, after one down only the darkest since.
    if (p.last != kUp) {
        extendLow(low, now);
        if (now.value > low.value && Rule::transition(low, now)) {
            p.last = made = kUp;
            high = now;
        }
    }
    if (made == kNone && p.last != kDown) {
        extendHigh(high, now);
        if (now.value < high.value && Rule::transition(now, high)) {
            p.last = made = kDown;
            low = now;
        }
    }
    p.low = low.value;
    p.lowSaturated = low.saturated;
    p.high = high.value;
    p.highSaturated = high.saturated;
    return made;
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

FrameMasks::FrameMasks(int pixels)
    : newUp(size_t(pixels)), newDown(size_t(pixels)), recentUp(size_t(pixels)), recentDown(size_t(pixels))
{
}

template <class Rule>
PixelTransitions<Rule>::PixelTransitions(int count, int64_t recent)
    : pixels(size_t(count)), judged(size_t(count)), recent(recent)
{
}

template <class Rule>
void PixelTransitions<Rule>::judge(const FlashLevel *levels, int64_t time, FrameMasks &m)
{
    const size_t n = pixels.size();
    m.newUps = m.newDowns = m.recentUps = m.recentDowns = 0;
    judgedStarted = true;
    times[serial % kTimes] = time;
    if (!started) {
        for (size_t i = 0; i < n; ++i) {
            judged[i] = {levels[i].value, levels[i].value, 0, kNone, levels[i].saturated, levels[i].saturated};
            m.newUp[i] = m.newDown[i] = m.recentUp[i] = m.recentDown[i] = 0;
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        PixelState p = pixels[i];
        const Direction d = stepPixel<Rule>(p, levels[i]);
        if (d != kNone)
            p.at = serial;
        judged[i] = p;
        const bool recentNow = isRecent(p, time);
        m.newUp[i] = d == kUp;
        m.newDown[i] = d == kDown;
        m.recentUp[i] = recentNow && p.last == kUp;
        m.recentDown[i] = recentNow && p.last == kDown;
        m.newUps += m.newUp[i];
        m.newDowns += m.newDown[i];
        m.recentUps += m.recentUp[i];
        m.recentDowns += m.recentDown[i];
    }
}

template <class Rule>
void PixelTransitions<Rule>::keep()
{
    if (!judgedStarted)
        return;
    pixels.swap(judged);
    started = true;
    judgedStarted = false; // kept once
    ++serial;
}

template <class Rule>
void PixelTransitions<Rule>::repeat(int64_t time)
{
    // The same levels again move no pixel from its extremes (its last
    // judgement already took them in): only the frame is counted.
    times[serial % kTimes] = time;
    judgedStarted = false;
    ++serial;
}

template class PixelTransitions<GeneralRule>;
template class PixelTransitions<RedRule>;

FieldScan::FieldScan(int width, int height, int fieldWidth, int fieldHeight)
    : width(width), height(height), fieldWidth(fieldWidth), fieldHeight(fieldHeight),
      columns(width - fieldWidth + 1), rows(height - fieldHeight + 1),
      newSums(size_t(width + 1) * (height + 1)), recentSums(size_t(width + 1) * (height + 1)),
      countSums(size_t(width + 1) * (height + 1)), atLeast(size_t(width) * height)
{
}

void FieldScan::integrate(const uint8_t *low, const uint8_t *high, std::vector<uint64_t> &sums) const
{
    const int stride = width + 1;
    for (int y = 0; y < height; ++y) {
        uint64_t row = 0;
        const size_t at = size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            row += uint64_t(low[at + x]) | uint64_t(high ? high[at + x] : 0) << 32;
            sums[size_t(y + 1) * stride + x + 1] = sums[size_t(y) * stride + x + 1] + row;
        }
    }
}

// Both halves of a packed sum come out right in unsigned arithmetic: each
// half's rectangle sum is at most the picture's pixel count.
uint64_t FieldScan::fieldCount(const std::vector<uint64_t> &sums, int x, int y) const
{
    const int stride = width + 1;
    const size_t top = size_t(y) * stride, bottom = size_t(y + fieldHeight) * stride;
    return sums[bottom + x + fieldWidth] - sums[top + x + fieldWidth] - sums[bottom + x] + sums[top + x];
}

// At a position, the area is that of every pixel whose most recent
// transition is recent, whichever way it went: the frames of a transition
// spread over a few frames add up, and so do an inverting pattern's two
// directions. The position makes a transition at a frame where pixels in
// it made one; its direction is that of the recent area's larger share
// (both when they are equal), taken only where this frame moved that way.
// Where this frame's own transitions cover more than a quarter, they alone
// decide, as a strong transition.
bool FieldScan::scan(const FrameMasks &m, uint8_t *out, uint8_t *strong)
{
    std::fill(out, out + positions(), uint8_t(kNone));
    std::fill(strong, strong + positions(), uint8_t(kNone));
    // No transition at this frame, or no more than a quarter field of
    // recent ones in the whole picture: no position has one. Most frames
    // end here.
    if (m.newUps + m.newDowns == 0 || !overQuarter(m.recentUps + m.recentDowns))
        return false;
    integrate(m.recentUp.data(), m.recentDown.data(), recentSums);
    integrate(m.newUp.data(), m.newDown.data(), newSums);
    bool any = false;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const uint64_t recent = fieldCount(recentSums, x, y);
            const int up = int(recent & 0xffffffff), down = int(recent >> 32);
            if (!overQuarter(up + down))
                continue;
            const uint64_t now = fieldCount(newSums, x, y);
            const int upNow = int(now & 0xffffffff), downNow = int(now >> 32);
            const size_t at = size_t(y) * columns + x;
            strong[at] = uint8_t((overQuarter(upNow) ? kUp : kNone) | (overQuarter(downNow) ? kDown : kNone));
            if (strong[at] != kNone) {
                out[at] = strong[at];
                any = true;
                continue;
            }
            uint8_t d = kNone;
            if (upNow > 0 && up >= down)
                d |= kUp;
            if (downNow > 0 && down >= up)
                d |= kDown;
            out[at] = d;
            any = any || d != kNone;
        }
    return any;
}

bool FieldScan::anyAtLeast(int k, const int32_t *made, const uint16_t *pixelCounts, const FrameMasks *plus)
{
    int pixelsAtLeast = 0;
    for (size_t i = 0; i < atLeast.size(); ++i) {
        const int count = pixelCounts[i] + (plus ? plus->newUp[i] + plus->newDown[i] : 0);
        atLeast[i] = count >= k;
        pixelsAtLeast += atLeast[i];
    }
    if (!overQuarter(pixelsAtLeast))
        return false;
    integrate(atLeast.data(), nullptr, countSums);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            if (made[size_t(y) * columns + x] >= k && overQuarter(int(fieldCount(countSums, x, y))))
                return true;
    return false;
}

int FieldScan::mostTransitions(const int32_t *made, const uint16_t *pixelCounts)
{
    const int most = *std::max_element(made, made + positions());
    // Whether some position has k is true at 0 and stays false once false:
    // the largest k it holds for is found by halving.
    int low = 0, high = most;
    while (low < high) {
        const int k = (low + high + 1) / 2;
        if (anyAtLeast(k, made, pixelCounts))
            low = k;
        else
            high = k - 1;
    }
    return low;
}

PixelCounts::PixelCounts(int pixels, int frames)
    : pixels(size_t(pixels)), ring(size_t(pixels) * size_t(frames)), perPixel(size_t(pixels)), capacity(frames)
{
}

uint8_t *PixelCounts::slotForNewest()
{
    if (count == capacity) {
        // Unrolled so that the oldest frame comes first again, then doubled.
        std::rotate(ring.begin(), ring.begin() + ptrdiff_t(size_t(head) * pixels), ring.end());
        head = 0;
        capacity *= 2;
        ring.resize(size_t(capacity) * pixels);
    }
    return ring.data() + size_t((head + count++) % capacity) * pixels;
}

void PixelCounts::add(const FrameMasks &m)
{
    uint8_t *mask = slotForNewest();
    for (size_t i = 0; i < pixels; ++i) {
        mask[i] = m.newUp[i] | m.newDown[i];
        perPixel[i] += mask[i];
    }
}

void PixelCounts::addNone()
{
    std::fill_n(slotForNewest(), pixels, uint8_t(0));
}

void PixelCounts::dropOldest()
{
    if (count == 0)
        return;
    const uint8_t *mask = ring.data() + size_t(head) * pixels;
    for (size_t i = 0; i < pixels; ++i)
        perPixel[i] -= mask[i];
    head = (head + 1) % capacity;
    --count;
}

WindowRuns::WindowRuns(int positions)
    : events(size_t(positions)), repeats(size_t(positions)), last(size_t(positions)), perPosition(size_t(positions))
{
}

const int32_t *WindowRuns::transitions()
{
    for (size_t p = 0; p < events.size(); ++p)
        perPosition[p] = events[p] - repeats[p];
    return perPosition.data();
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

TrailingRuns::TrailingRuns(int positions)
    : runs(size_t(positions) * kKept), head(size_t(positions)), count(size_t(positions))
{
}

void TrailingRuns::dropUpTo(int64_t oldest)
{
    // earliest is never later than any run's last event (a run continued
    // only moves later), so nothing leaves before it.
    if (held == 0 || earliest > oldest)
        return;
    earliest = INT64_MAX;
    for (size_t p = 0; p < count.size(); ++p) {
        while (count[p] > 0 && runs[p * kKept + head[p]].last <= oldest) {
            head[p] = uint8_t((head[p] + 1) % kKept);
            --count[p];
            --held;
        }
        if (count[p] > 0)
            earliest = std::min(earliest, runs[p * kKept + head[p]].last);
    }
}

bool TrailingRuns::continues(size_t p, Direction d) const
{
    return count[p] > 0 && d != kBoth &&
           runs[p * kKept + (head[p] + count[p] - 1) % kKept].direction == d;
}

int TrailingRuns::with(const uint8_t *directions, int32_t *made) const
{
    int most = 0;
    for (size_t p = 0; p < count.size(); ++p) {
        const Direction d = Direction(directions[p]);
        made[p] = count[p] + (d != kNone && !continues(p, d));
        most = std::max(most, int(made[p]));
    }
    return most;
}

void TrailingRuns::add(const uint8_t *directions, int64_t time)
{
    for (size_t p = 0; p < count.size(); ++p) {
        const Direction d = Direction(directions[p]);
        if (d == kNone)
            continue;
        if (continues(p, d)) {
            newest(p).last = time;
            continue;
        }
        if (count[p] == kKept) { // never with a caller that keeps under the limit
            head[p] = uint8_t((head[p] + 1) % kKept);
            --count[p];
            --held;
        }
        ++count[p];
        ++held;
        newest(p) = {time, d};
        earliest = std::min(earliest, time);
    }
}
