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
// delay, but never past `end` (sound not handed over cannot be heard) and
// never before `start`, the first frame of the tune that plays.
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
