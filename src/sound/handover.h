#pragma once
// When the output took sound from the player, and what it took: enough to
// tell, at any moment after, which frame of the stream is being heard.

#include <atomic>
#include <cstdint>

// At `nanos` on the steady clock the output took the stream's frames up to
// `end`, starting to play frame `first` then; the listener hears a frame
// `delay` frames after the output plays it (negative when the listener
// asked for sound ahead). A device's callback hands over [first, end); an
// output driven by the clock has played up to `first` and may go on up to
// `end`, what is mixed.
struct Handover {
    int64_t nanos = 0;
    uint64_t first = 0;
    uint64_t end = 0;
    int64_t delay = 0;

    bool operator==(const Handover &) const = default;
};

// The stream frame heard at `now` (steady-clock nanoseconds) at `rate`
// frames a second: `first` plus the time since the hand-over, less the
// delay, but never before `start`, the first frame of the tune that plays,
// and never past `end` (sound not handed over cannot be heard) but by the
// listener's lead when the delay is negative: that sound is mixed, and
// the listener asked to be that far ahead of it.
uint64_t heardFrame(const Handover &last, int64_t now, int64_t rate, uint64_t start);

// The latest hand-over, written by one thread at a time and read by any
// without locks: two slots and a generation count; the writer fills the
// slot readers are not using, then moves the generation on. A reader that
// saw the generation move while it read tries again.
class HandoverRecord {
public:
    void publish(const Handover &h);
    Handover read() const;

private:
    struct Slot {
        std::atomic<int64_t> nanos{0};
        std::atomic<uint64_t> first{0};
        std::atomic<uint64_t> end{0};
        std::atomic<int64_t> delay{0};
    };
    Slot slots[2];
    std::atomic<uint64_t> generation{0};
};

// Whose turn it is to take sound from the player: the device's callback or
// the clock. Whoever holds the turn marks it busy while it moves the frames
// taken on and publishes a hand-over, so the two never do that at once, and
// neither ever waits for the other: a side that finds the turn busy, or
// held by the other when it may not take it, leaves it for now. (The
// callback must never wait on the mixing thread, which a busy machine may
// hold off the processor; the mixing thread need never wait on the callback.)
class OutputTurn {
public:
    enum class Side : uint8_t { Device, Clock };

    // Before either side runs.
    void reset(Side side) { state.store(code(side, false), std::memory_order_release); }
    // Marks the turn busy for `side` when it is free and `side` holds it, or
    // `from` does (then `side` holds it from now on). False if it is busy,
    // or held by another side than those two.
    bool tryTake(Side side, Side from);
    void release(Side side) { state.store(code(side, false), std::memory_order_release); }
    Side holder() const { return Side(state.load(std::memory_order_acquire) & kSideBit); }

private:
    static constexpr uint8_t kSideBit = 1, kBusyBit = 2;
    static uint8_t code(Side side, bool busy) { return uint8_t(uint8_t(side) | (busy ? kBusyBit : 0)); }
    std::atomic<uint8_t> state{code(Side::Clock, false)};
};

// The clock takes the turn from an output that is `gone`, or that has
// handed nothing over since `stallNanos` before `now`, and keeps it busy
// for the caller to hand over. The hand-over is read again once the turn is
// taken: an output's call that finished in between leaves an output that
// works, and the turn goes back to it. (The record is any type with
// HandoverRecord's read().)
template <class Record>
bool takeFromStalledOutput(OutputTurn &turn, const Record &record, int64_t now, int64_t stallNanos, bool gone)
{
    auto stalled = [&] { return gone || now - record.read().nanos > stallNanos; };
    if (!stalled() || !turn.tryTake(OutputTurn::Side::Clock, OutputTurn::Side::Device))
        return false;
    if (stalled())
        return true;
    turn.release(OutputTurn::Side::Device);
    return false;
}
