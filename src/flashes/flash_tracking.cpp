#include "flashes/flash_tracking.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "flashes/flash_analysis.h"

namespace {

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

// The plain reading's change of a pixel: from the frame before alone.
template <class Rule>
uint8_t plainChange(FlashLevel before, FlashLevel now)
{
    if (now.value > before.value && Rule::transition(before, now))
        return kPlainUp;
    if (now.value < before.value && Rule::transition(now, before))
        return kPlainDown;
    return 0;
}

// A pixel's bits as packed 16-bit counts, for the field scan's integral
// images: the combined reading's four masks, the plain reading's two, and
// a single 0/1 mask.
struct Lanes {
    uint64_t combined[256], plain[256], single[256];
    Lanes()
    {
        for (uint64_t b = 0; b < 256; ++b) {
            combined[b] = (b & kRecentUp ? 1 : 0) | (b & kRecentDown ? 1ull << 16 : 0) |
                          (b & kNewUp ? 1ull << 32 : 0) | (b & kNewDown ? 1ull << 48 : 0);
            plain[b] = (b & kPlainUp ? 1 : 0) | (b & kPlainDown ? 1ull << 16 : 0);
            single[b] = b != 0;
        }
    }
};
const Lanes kLanes;

int lane(uint64_t packed, int index)
{
    return int(packed >> (16 * index) & 0xffff);
}

} // namespace

double linearLight(uint32_t channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(double r, double g, double b)
{
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

void ColourTable::fill(const uint32_t *palette)
{
    for (int i = 0; i < 256; ++i) {
        const double r = linearLight(palette[i] >> 16 & 0xff), g = linearLight(palette[i] >> 8 & 0xff),
                     b = linearLight(palette[i] & 0xff);
        luminance[i] = {float(relativeLuminance(r, g, b)), false};
        const double sum = r + g + b;
        red[i] = {float(std::max(0.0, (r - g - b) * 320.0)), sum > 0 && r / sum >= kSaturatedRed};
    }
}

void PaletteLevels::use(const uint32_t *palette)
{
    if (havePalette && std::equal(palette, palette + 256, lastPalette))
        return;
    colours.fill(palette);
    std::copy(palette, palette + 256, lastPalette);
    havePalette = true;
}

template <class Rule>
PixelTransitions<Rule>::PixelTransitions(int count, int64_t recent)
    : states(size_t(count)), judged(size_t(count)), moved(size_t(count)), recent(recent)
{
}

template <class Rule>
uint32_t PixelTransitions<Rule>::recentFrom(int64_t time) const
{
    uint32_t from = next + 1;
    while (from > 0 && next - (from - 1) < kTimes && time - times[(from - 1) % kTimes] < recent)
        --from;
    return from;
}

template <class Rule>
void PixelTransitions<Rule>::judge(const uint8_t *pixels, const FlashLevel *levels, int64_t time, FrameMasks &m)
{
    const size_t n = states.size();
    m.newUps = m.newDowns = m.recentUps = m.recentDowns = m.plainUps = m.plainDowns = 0;
    judgedStarted = true;
    times[next % kTimes] = time;
    movedCount = 0;
    if (!started) {
        for (size_t i = 0; i < n; ++i) {
            const FlashLevel l = levels[pixels[i]];
            judged[i] = {l.value, l.value, l.value, 0, kNone, l.saturated, l.saturated, l.saturated};
            moved[movedCount++] = uint32_t(i);
        }
        std::fill(m.bits.begin(), m.bits.end(), uint8_t(0));
        return;
    }
    const uint32_t recentSince = recentFrom(time);
    // Raw pointers and totals in locals: the byte stores below may alias
    // anything, and a counter in memory bumped every pixel would chain
    // every iteration to the one before.
    const PixelState *before = states.data();
    PixelState *after = judged.data();
    uint32_t *movedOut = moved.data();
    uint8_t *bitsOut = m.bits.data();
    size_t movedNow = 0;
    int newUps = 0, newDowns = 0, recentUps = 0, recentDowns = 0, plainUps = 0, plainDowns = 0;
    for (size_t i = 0; i < n; ++i) {
        const PixelState *p = &before[i];
        const FlashLevel now = levels[pixels[i]];
        uint8_t bits = 0;
        // A pixel at the level it had is where its last judgement left it:
        // it makes no transition either way, and its state stays.
        if (now.value != p->level || now.saturated != p->levelSaturated) {
            PixelState q = *p;
            const Direction d = stepPixel<Rule>(q, now);
            if (d != kNone) {
                q.at = next;
                bits = d == kUp ? kNewUp : kNewDown;
            }
            bits |= plainChange<Rule>({q.level, q.levelSaturated}, now);
            q.level = now.value;
            q.levelSaturated = now.saturated;
            after[i] = q;
            movedOut[movedNow++] = uint32_t(i);
            p = &after[i];
        }
        if (p->last != kNone && p->at >= recentSince)
            bits |= p->last == kUp ? kRecentUp : kRecentDown;
        bitsOut[i] = bits;
        if (bits != 0) {
            newUps += bits & kNewUp ? 1 : 0;
            newDowns += bits & kNewDown ? 1 : 0;
            recentUps += bits & kRecentUp ? 1 : 0;
            recentDowns += bits & kRecentDown ? 1 : 0;
            plainUps += bits & kPlainUp ? 1 : 0;
            plainDowns += bits & kPlainDown ? 1 : 0;
        }
    }
    movedCount = movedNow;
    m.newUps = newUps;
    m.newDowns = newDowns;
    m.recentUps = recentUps;
    m.recentDowns = recentDowns;
    m.plainUps = plainUps;
    m.plainDowns = plainDowns;
}

template <class Rule>
void PixelTransitions<Rule>::keep()
{
    if (!judgedStarted)
        return;
    for (size_t k = 0; k < movedCount; ++k)
        states[moved[k]] = judged[moved[k]];
    started = true;
    judgedStarted = false; // kept once
    ++next;
}

template <class Rule>
void PixelTransitions<Rule>::repeat(int64_t time)
{
    // The same levels again move no pixel from its extremes (its last
    // judgement already took them in): only the frame is counted.
    times[next % kTimes] = time;
    judgedStarted = false;
    ++next;
}

template class PixelTransitions<GeneralRule>;
template class PixelTransitions<RedRule>;

FieldScan::FieldScan(int width, int height, int fieldWidth, int fieldHeight)
    : width(width), height(height), fieldWidth(fieldWidth), fieldHeight(fieldHeight),
      columns(width - fieldWidth + 1), rows(height - fieldHeight + 1),
      sums(size_t(width + 1) * (height + 1)), plainSums(size_t(width + 1) * (height + 1)),
      countSums(size_t(width + 1) * (height + 1)), atLeast(size_t(width) * height)
{
    if (int64_t(fieldWidth) * fieldHeight > 0xffff)
        throw std::invalid_argument("the flash field holds 65536 pixels or more");
}

void FieldScan::integrate(const uint8_t *bits, const uint64_t *lanes, std::vector<uint64_t> &into) const
{
    const size_t stride = size_t(width) + 1;
    uint64_t *out = into.data();
    for (int y = 0; y < height; ++y) {
        uint64_t row = 0;
        const uint8_t *in = bits + size_t(y) * width;
        const uint64_t *above = out + size_t(y) * stride + 1;
        uint64_t *here = out + size_t(y + 1) * stride + 1;
        for (int x = 0; x < width; ++x) {
            row += lanes[in[x]];
            here[x] = above[x] + row;
        }
    }
}

// Every lane of a packed sum comes out right in unsigned arithmetic: each
// lane's rectangle sum is at most the field's pixel count, under 65536.
uint64_t FieldScan::fieldCount(const std::vector<uint64_t> &from, int x, int y) const
{
    const int stride = width + 1;
    const size_t top = size_t(y) * stride, bottom = size_t(y + fieldHeight) * stride;
    return from[bottom + x + fieldWidth] - from[top + x + fieldWidth] - from[bottom + x] + from[top + x];
}

// At a position, the area is that of every pixel whose most recent
// transition is recent, whichever way it went: the frames of a transition
// spread over a few frames add up, and so do an inverting pattern's two
// directions. The position makes a transition at a frame where pixels in
// it made one; its direction is that of the recent area's larger share
// (both when they are equal), taken only where this frame moved that way.
// Where this frame's own transitions cover more than a quarter, they alone
// decide, as a strong transition.
void FieldScan::scanCombined(FieldDirections &out)
{
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const uint64_t c = fieldCount(sums, x, y);
            const int up = lane(c, 0), down = lane(c, 1);
            if (!overQuarter(up + down))
                continue;
            const int upNow = lane(c, 2), downNow = lane(c, 3);
            const size_t at = size_t(y) * columns + x;
            const uint8_t strong = uint8_t((overQuarter(upNow) ? kUp : kNone) | (overQuarter(downNow) ? kDown : kNone));
            out.strong[at] = strong;
            out.anyStrong = out.anyStrong || strong != kNone;
            uint8_t d = strong;
            if (strong == kNone) {
                if (upNow > 0 && up >= down)
                    d |= kUp;
                if (downNow > 0 && down >= up)
                    d |= kDown;
            }
            out.all[at] = d;
            out.anyAll = out.anyAll || d != kNone;
        }
}

// The plain reading: this frame's own changes from the frame before, each
// way over more than a quarter of the field.
void FieldScan::scanPlain(FieldDirections &out)
{
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const uint64_t c = fieldCount(plainSums, x, y);
            const uint8_t d =
                uint8_t((overQuarter(lane(c, 0)) ? kUp : kNone) | (overQuarter(lane(c, 1)) ? kDown : kNone));
            out.plain[size_t(y) * columns + x] = d;
            out.anyPlain = out.anyPlain || d != kNone;
        }
}

void FieldScan::scan(const FrameMasks &m, FieldDirections &out)
{
    std::fill(out.all.begin(), out.all.end(), uint8_t(kNone));
    std::fill(out.strong.begin(), out.strong.end(), uint8_t(kNone));
    std::fill(out.plain.begin(), out.plain.end(), uint8_t(kNone));
    out.anyAll = out.anyStrong = out.anyPlain = false;
    // No transition at this frame, or no more than a quarter field of them
    // in the whole picture: no position has one. Most frames of a quiet
    // picture end here.
    if (m.newUps + m.newDowns > 0 && overQuarter(m.recentUps + m.recentDowns)) {
        integrate(m.bits.data(), kLanes.combined, sums);
        scanCombined(out);
    }
    if (overQuarter(m.plainUps) || overQuarter(m.plainDowns)) {
        integrate(m.bits.data(), kLanes.plain, plainSums);
        scanPlain(out);
    }
}

bool FieldScan::anyAtLeast(int k, const int32_t *made, const uint16_t *pixelCounts, const FrameMasks *plus)
{
    int pixelsAtLeast = 0;
    uint8_t *mask = atLeast.data();
    const uint8_t *extra = plus ? plus->bits.data() : nullptr;
    for (size_t i = 0; i < atLeast.size(); ++i) {
        const int count = pixelCounts[i] + (extra && (extra[i] & (kNewUp | kNewDown)) ? 1 : 0);
        const bool reached = count >= k;
        mask[i] = reached;
        pixelsAtLeast += reached;
    }
    if (!overQuarter(pixelsAtLeast))
        return false;
    integrate(atLeast.data(), kLanes.single, countSums);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            if (made[size_t(y) * columns + x] >= k && overQuarter(int(fieldCount(countSums, x, y))))
                return true;
    return false;
}

PixelCounts::PixelCounts(int pixels, int frames)
    : pixels(size_t(pixels)), ring(size_t(pixels) * size_t(frames)), anyHeld(size_t(frames)),
      perPixel(size_t(pixels)), capacity(frames)
{
}

uint8_t *PixelCounts::slotForNewest(bool any)
{
    if (count == capacity) {
        // Unrolled so that the oldest frame comes first again, then doubled.
        std::rotate(ring.begin(), ring.begin() + ptrdiff_t(size_t(head) * pixels), ring.end());
        std::rotate(anyHeld.begin(), anyHeld.begin() + head, anyHeld.end());
        head = 0;
        capacity *= 2;
        ring.resize(size_t(capacity) * pixels);
        anyHeld.resize(size_t(capacity));
    }
    const size_t slot = size_t((head + count++) % capacity);
    anyHeld[slot] = any;
    return ring.data() + slot * pixels;
}

void PixelCounts::add(const FrameMasks &m)
{
    const bool any = m.newUps + m.newDowns > 0;
    uint8_t *mask = slotForNewest(any);
    if (!any)
        return;
    const uint8_t *bits = m.bits.data();
    uint16_t *counts = perPixel.data();
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t made = (bits[i] & (kNewUp | kNewDown)) != 0;
        mask[i] = made;
        counts[i] = uint16_t(counts[i] + made);
    }
}

void PixelCounts::addNone()
{
    slotForNewest(false);
}

void PixelCounts::dropOldest()
{
    if (count == 0)
        return;
    if (anyHeld[size_t(head)]) {
        const uint8_t *mask = ring.data() + size_t(head) * pixels;
        uint16_t *counts = perPixel.data();
        for (size_t i = 0; i < pixels; ++i)
            counts[i] = uint16_t(counts[i] - mask[i]);
    }
    head = (head + 1) % capacity;
    --count;
}

namespace {

int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace

TransitionRuns::TransitionRuns(int positions, int capacity, bool grows)
    : lasts(size_t(positions) * size_t(powerOfTwoAtLeast(capacity))), oldestLast(size_t(positions), kNoRun),
      newest(size_t(positions), kNone), head(size_t(positions)), count(size_t(positions)),
      capacity(powerOfTwoAtLeast(capacity)), grows(grows)
{
}

void TransitionRuns::dropOldest(size_t p)
{
    head[p] = uint16_t((head[p] + 1) & (capacity - 1));
    --count[p];
    --held;
    oldestLast[p] = count[p] > 0 ? slot(p, head[p]) : kNoRun;
}

void TransitionRuns::dropThrough(uint32_t frame)
{
    // earliest is never later than any run's last event (a run continued
    // only moves later), so nothing leaves before it.
    if (held == 0 || earliest > frame)
        return;
    earliest = kNoRun;
    for (size_t p = 0; p < count.size(); ++p) {
        while (oldestLast[p] <= frame)
            dropOldest(p);
        earliest = std::min(earliest, oldestLast[p]);
    }
}

int TransitionRuns::with(const uint8_t *directions, int32_t *made) const
{
    int most = 0;
    for (size_t p = 0; p < count.size(); ++p) {
        const Direction d = directions ? Direction(directions[p]) : kNone;
        made[p] = count[p] + (d != kNone && !continues(p, d));
        most = std::max(most, int(made[p]));
    }
    return most;
}

int TransitionRuns::most() const
{
    return held == 0 ? 0 : *std::max_element(count.begin(), count.end());
}

// Every position's ring laid out again, oldest first, with twice the room.
void TransitionRuns::grow()
{
    std::vector<uint32_t> wider(lasts.size() * 2);
    for (size_t p = 0; p < count.size(); ++p) {
        for (int i = 0; i < count[p]; ++i)
            wider[p * size_t(capacity) * 2 + size_t(i)] = slot(p, head[p] + i);
        head[p] = 0;
    }
    lasts.swap(wider);
    capacity *= 2;
}

void TransitionRuns::add(const uint8_t *directions, uint32_t frame)
{
    for (size_t p = 0; p < count.size(); ++p) {
        const Direction d = Direction(directions[p]);
        if (d == kNone)
            continue;
        if (continues(p, d)) {
            slot(p, head[p] + count[p] - 1) = frame;
            if (count[p] == 1)
                oldestLast[p] = frame;
            continue;
        }
        if (count[p] == capacity && grows)
            grow();
        if (count[p] == capacity) // the count saturates: the oldest makes way
            dropOldest(p);
        ++count[p];
        ++held;
        slot(p, head[p] + count[p] - 1) = frame;
        newest[p] = d;
        if (count[p] == 1)
            oldestLast[p] = frame;
        earliest = std::min(earliest, frame);
    }
}

FieldReading::FieldReading(int width, int height, const FlashField &field, int runCapacity, bool grows)
    : scan(width, height, field.width, field.height), judged(scan.positions()), made(size_t(scan.positions())),
      runs(scan.positions(), runCapacity, grows), strongRuns(scan.positions(), runCapacity, grows),
      plainRuns(scan.positions(), runCapacity, grows)
{
}

template <class Rule>
FlashScale<Rule>::FlashScale(int width, int height, const FlashField *fieldList, int fieldCount, int64_t recent,
                             int frames, int runCapacity, bool grows)
    : transitions(width * height, recent), masks(width * height), counts(width * height, frames)
{
    fields.reserve(size_t(fieldCount));
    for (int f = 0; f < fieldCount; ++f)
        fields.emplace_back(width, height, fieldList[f], runCapacity, grows);
}

template <class Rule>
void FlashScale<Rule>::judge(const uint8_t *pixels, const FlashLevel *levels, int64_t time)
{
    transitions.judge(pixels, levels, time, masks);
    for (FieldReading &f : fields)
        f.scan.scan(masks, f.judged);
}

template <class Rule>
void FlashScale<Rule>::keep()
{
    const uint32_t frame = transitions.serial();
    transitions.keep();
    counts.add(masks);
    for (FieldReading &f : fields) {
        if (f.judged.anyAll)
            f.runs.add(f.judged.all.data(), frame);
        if (f.judged.anyStrong)
            f.strongRuns.add(f.judged.strong.data(), frame);
        if (f.judged.anyPlain)
            f.plainRuns.add(f.judged.plain.data(), frame);
    }
}

template <class Rule>
void FlashScale<Rule>::repeat(int64_t time)
{
    transitions.repeat(time);
    counts.addNone();
}

template <class Rule>
void FlashScale<Rule>::dropThrough(uint32_t frame)
{
    for (FieldReading &f : fields) {
        f.runs.dropThrough(frame);
        f.strongRuns.dropThrough(frame);
        f.plainRuns.dropThrough(frame);
    }
    while (counts.held() > 0 && countsFrom <= frame) {
        counts.dropOldest();
        ++countsFrom;
    }
}

template <class Rule>
bool FlashScale<Rule>::combinedReaches(int index, int k, bool withJudged)
{
    FieldReading &f = fields[size_t(index)];
    const bool strongJudged = withJudged && f.judged.anyStrong;
    if ((strongJudged ? f.strongRuns.with(f.judged.strong.data(), f.made.data()) : f.strongRuns.most()) >= k)
        return true;
    if (f.runs.with(withJudged && f.judged.anyAll ? f.judged.all.data() : nullptr, f.made.data()) < k)
        return false;
    return f.scan.anyAtLeast(k, f.made.data(), counts.counts(), withJudged ? &masks : nullptr);
}

template <class Rule>
int FlashScale<Rule>::combinedTransitions(int index)
{
    FieldReading &f = fields[size_t(index)];
    // Reached at the strong count; never past the count of all runs. In
    // between, reaching k holds up to some k and no further: the count the
    // field had last time is tried first (windows slide a frame at a time,
    // so it is mostly still right, and one above it settles it), then the
    // rest is halved.
    int low = f.strongRuns.most();
    int high = f.runs.with(nullptr, f.made.data());
    const auto reaches = [&](int k) { return f.scan.anyAtLeast(k, f.made.data(), counts.counts()); };
    const int hint = std::clamp(f.lastCount, low, high);
    if (hint > low) {
        if (reaches(hint))
            low = hint;
        else
            high = hint - 1;
    }
    if (low < high) {
        if (reaches(low + 1))
            ++low;
        else
            high = low;
    }
    while (low < high) {
        const int k = (low + high + 1) / 2;
        if (reaches(k))
            low = k;
        else
            high = k - 1;
    }
    f.lastCount = low;
    return low;
}

template <class Rule>
int FlashScale<Rule>::plainTransitions(int index, bool withJudged)
{
    FieldReading &f = fields[size_t(index)];
    return withJudged && f.judged.anyPlain ? f.plainRuns.with(f.judged.plain.data(), f.made.data())
                                           : f.plainRuns.most();
}

template class FlashScale<GeneralRule>;
template class FlashScale<RedRule>;
