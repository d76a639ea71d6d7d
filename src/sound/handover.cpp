/*
 * Works out the frame being heard from the last hand-over, and shares that record and the output's
 * turn between threads without locks. publish() fills the slot that the current generation does
 * not point to, then moves the generation on. read() repeats until the generation is the same
 * before and after its loads, so the four fields belong together.
 */
#include "sound/handover.h"

#include <algorithm>

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
// Longer than any output keeps sound; the cap keeps the product in range.
constexpr int64_t kLongestWait = 60 * kNanosPerSecond;

} // namespace

uint64_t heardFrame(const Handover &last, int64_t now, int64_t rate, uint64_t start)
{
    // A `now` before the hand-over counts as no time passed.
    int64_t elapsed = std::clamp<int64_t>(now - last.nanos, 0, kLongestWait);
    int64_t frame = int64_t(last.first) + elapsed * rate / kNanosPerSecond - last.delay;
    if (frame <= int64_t(start))
        return start;
    // With first 1000, end 1200, rate 48000 and 10 ms passed, a delay of 100 gives 1380, held to
    // 1200; a delay of -100 gives 1580, held to 1300.
    const uint64_t lead = last.delay < 0 ? uint64_t(-last.delay) : 0;
    return std::min(uint64_t(frame), std::max(start, last.end + lead));
}

bool OutputTurn::tryTake(Side side, Side from)
{
    uint8_t expected = code(from, false);
    if (state.compare_exchange_strong(expected, code(side, true), std::memory_order_acq_rel))
        return true;
    // The failed exchange has overwritten `expected` with the state it found, so it must be set
    // again.
    expected = code(side, false);
    return state.compare_exchange_strong(expected, code(side, true), std::memory_order_acq_rel);
}

void HandoverRecord::publish(const Handover &h)
{
    uint64_t g = generation.load(std::memory_order_relaxed);
    Slot &slot = slots[(g + 1) % 2];
    // Orders the last publication before these stores: a reader that sees
    // any of them then sees the generation moved on, and tries again.
    std::atomic_thread_fence(std::memory_order_release);
    slot.nanos.store(h.nanos, std::memory_order_relaxed);
    slot.first.store(h.first, std::memory_order_relaxed);
    slot.end.store(h.end, std::memory_order_relaxed);
    slot.delay.store(h.delay, std::memory_order_relaxed);
    generation.store(g + 1, std::memory_order_release);
}

Handover HandoverRecord::read() const
{
    for (;;) {
        uint64_t g = generation.load(std::memory_order_acquire);
        const Slot &slot = slots[g % 2];
        Handover h;
        h.nanos = slot.nanos.load(std::memory_order_relaxed);
        h.first = slot.first.load(std::memory_order_relaxed);
        h.end = slot.end.load(std::memory_order_relaxed);
        h.delay = slot.delay.load(std::memory_order_relaxed);
        // Keeps the slot's loads ahead of the second look at the generation.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (generation.load(std::memory_order_relaxed) == g)
            return h;
    }
}
