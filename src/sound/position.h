#pragma once
// Song positions and the log that maps any frame of the sound handed to the
// output back to the song position the tune had at that very frame.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

struct TunePosition {
    uint32_t order = 0;    // index into the order list, from 0
    uint32_t pattern = 0;
    uint32_t row = 0;
    uint32_t loops = 0;    // times the song went back to its restart position

    bool operator==(const TunePosition &) const = default;
};

// A change of song position inside a block of rendered sound: from frame
// `offset` of the block on, the song is at `at`.
struct PositionChange {
    uint32_t offset = 0;
    TunePosition at;

    bool operator==(const PositionChange &) const = default;
};

// The player mixes in chunks of kChunkFrames and records here, for every
// chunk, the song position at its first frame and the change inside it, if
// any, with the frame where it happens. Chunks are keyed by their number
// (their first frame divided by kChunkFrames, counted over the whole output
// stream). Any thread may then ask for the position at any recorded frame.
// A row lasts at least one tick, and a tick at least 2.5 s / 255 (9.8 ms,
// the fastest tempo an XM can set), so a 5 ms chunk holds one change at most.
// One writer, any number of readers, no locks: every slot is two atomic
// words, each carrying the chunk's number as a tag.
class PositionLog {
public:
    static constexpr uint32_t kChunkFrames = 240;  // 5 ms at 48 kHz
    static constexpr size_t kSlots = 512;           // must exceed the mixed-ahead chunks plus the output latency

    // A tune starts playing with chunk `first`; earlier chunks belong to
    // whatever played before and are never reported.
    void start(uint64_t first, TunePosition at);
    // Chunk `chunk` opens at `opening` and changes, if it does, as `change`
    // says. Chunks are recorded in increasing order.
    void record(uint64_t chunk, TunePosition opening, std::optional<PositionChange> change = {});
    // The song position at stream frame `frame`. Frames before the tune's
    // first chunk give its start; frames past the newest recorded chunk give
    // where that chunk ends.
    TunePosition at(uint64_t frame) const;
    // The tune's first frame in the output stream.
    uint64_t firstFrame() const { return first.load(std::memory_order_acquire) * kChunkFrames; }

private:
    bool readSlot(uint64_t chunk, uint32_t offset, TunePosition &at) const;

    struct Slot {
        std::atomic<uint64_t> opening{0};
        std::atomic<uint64_t> closing{0};  // the position from its offset to the chunk's end
    };
    Slot slots[kSlots];
    std::atomic<uint64_t> first{0};
    std::atomic<uint64_t> last{0};
};

// The frame whose position is asked for, kept within the recorded chunks
// [first, last]: before the first chunk its first frame, past the last chunk
// that chunk's last frame.
uint64_t recordedFrame(uint64_t frame, uint64_t first, uint64_t last);
