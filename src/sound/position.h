#pragma once
// Song positions and the log that maps what the listener hears now back to
// the position the tune had when that sound was mixed.

#include <atomic>
#include <cstddef>
#include <cstdint>

struct TunePosition {
    uint32_t order = 0;    // index into the order list, from 0
    uint32_t pattern = 0;
    uint32_t row = 0;
    uint32_t loops = 0;    // times the song went back to its restart position

    bool operator==(const TunePosition &) const = default;
};

// The player mixes in chunks of kChunkFrames and records the song position
// at the start of every chunk here, keyed by the chunk's number (its first
// frame divided by kChunkFrames, counted over the whole output stream).
// Any thread may then ask which position is being heard: the frames handed
// to the output so far, less the output's own latency, give the chunk under
// the listener's ear. One writer, any number of readers, no locks: every
// slot is one atomic word carrying the chunk's number as a tag.
class PositionLog {
public:
    static constexpr uint32_t kChunkFrames = 240;  // 5 ms at 48 kHz
    static constexpr size_t kSlots = 512;           // must exceed the mixed-ahead chunks plus the output latency

    // A tune starts playing with chunk `first`; earlier chunks belong to
    // whatever played before and are never reported.
    void start(uint64_t first, TunePosition at);
    // The position at the start of chunk `chunk`. Chunks are recorded in
    // increasing order.
    void record(uint64_t chunk, TunePosition at);
    // The position heard after `consumed` frames went to the output, which
    // holds `latency` frames not yet played.
    TunePosition heard(uint64_t consumed, uint64_t latency) const;

private:
    bool readSlot(uint64_t chunk, TunePosition &at) const;

    std::atomic<uint64_t> slots_[kSlots] = {};
    std::atomic<uint64_t> first_{0};
    std::atomic<uint64_t> last_{0};
};

// The chunk whose sound is heard after `consumed` frames went to an output
// holding `latency` of them unplayed, kept within the recorded chunks
// [first, last]: before the first chunk is audible its start is heard, and
// the newest recorded chunk stands for anything not yet recorded.
uint64_t heardChunk(uint64_t consumed, uint64_t latency, uint64_t first, uint64_t last);
