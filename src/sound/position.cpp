#include "sound/position.h"

#include <algorithm>

namespace {

// One slot word: order, pattern and row in 10 bits each (an Extended Module
// has at most 256 of each), the loop count saturating in 14 bits, the frame
// within the chunk from which the position holds in 8 bits, and the low 12
// bits of the chunk number as the tag (eight times the log's length, so a
// reader lapped by the writer sees a mismatch).
constexpr unsigned kTagBits = 12;
constexpr unsigned kOffsetBits = 8;
constexpr unsigned kLoopBits = 14;
constexpr unsigned kFieldBits = 10;
constexpr uint64_t kTagMask = (1u << kTagBits) - 1;
constexpr uint64_t kOffsetMask = (1u << kOffsetBits) - 1;
constexpr uint64_t kLoopMask = (1u << kLoopBits) - 1;
constexpr uint64_t kFieldMask = (1u << kFieldBits) - 1;
constexpr unsigned kOffsetShift = kTagBits;
constexpr unsigned kLoopShift = kOffsetShift + kOffsetBits;
constexpr unsigned kRowShift = kLoopShift + kLoopBits;
constexpr unsigned kPatternShift = kRowShift + kFieldBits;
constexpr unsigned kOrderShift = kPatternShift + kFieldBits;
static_assert(kOrderShift + kFieldBits == 64);
static_assert(PositionLog::kChunkFrames <= kOffsetMask + 1);
static_assert(PositionLog::kSlots < kTagMask);

uint64_t pack(uint64_t chunk, uint32_t offset, TunePosition at)
{
    uint64_t loops = std::min<uint64_t>(at.loops, kLoopMask);
    return (chunk & kTagMask) | (offset & kOffsetMask) << kOffsetShift | loops << kLoopShift |
           (at.row & kFieldMask) << kRowShift | (at.pattern & kFieldMask) << kPatternShift |
           (at.order & kFieldMask) << kOrderShift;
}

uint32_t offsetOf(uint64_t word)
{
    return uint32_t(word >> kOffsetShift & kOffsetMask);
}

TunePosition unpack(uint64_t word)
{
    TunePosition at;
    at.loops = uint32_t(word >> kLoopShift & kLoopMask);
    at.row = uint32_t(word >> kRowShift & kFieldMask);
    at.pattern = uint32_t(word >> kPatternShift & kFieldMask);
    at.order = uint32_t(word >> kOrderShift & kFieldMask);
    return at;
}

bool tagged(uint64_t word, uint64_t chunk)
{
    return (word & kTagMask) == (chunk & kTagMask);
}

} // namespace

uint64_t recordedFrame(uint64_t frame, uint64_t first, uint64_t last)
{
    constexpr uint64_t chunk = PositionLog::kChunkFrames;
    return std::clamp(frame, first * chunk, std::max(first, last) * chunk + chunk - 1);
}

void PositionLog::start(uint64_t chunk, TunePosition at)
{
    record(chunk, at);
    first.store(chunk, std::memory_order_release);
}

void PositionLog::record(uint64_t chunk, TunePosition opening, std::optional<PositionChange> change)
{
    Slot &slot = slots[chunk % kSlots];
    uint64_t open = pack(chunk, 0, opening);
    slot.closing.store(change ? pack(chunk, change->offset, change->at) : open, std::memory_order_release);
    slot.opening.store(open, std::memory_order_release);
    last.store(chunk, std::memory_order_release);
}

bool PositionLog::readSlot(uint64_t chunk, uint32_t offset, TunePosition &at) const
{
    const Slot &slot = slots[chunk % kSlots];
    uint64_t opening = slot.opening.load(std::memory_order_acquire);
    uint64_t closing = slot.closing.load(std::memory_order_acquire);
    if (!tagged(opening, chunk) || !tagged(closing, chunk))
        return false;
    at = unpack(offsetOf(closing) <= offset ? closing : opening);
    return true;
}

TunePosition PositionLog::at(uint64_t frame) const
{
    TunePosition at;
    // A mismatched tag means the writer lapped this reader between its loads
    // (the reader was descheduled); the next try sees fresher numbers.
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint64_t firstChunk = first.load(std::memory_order_acquire);
        uint64_t lastChunk = last.load(std::memory_order_acquire);
        uint64_t f = recordedFrame(frame, firstChunk, lastChunk);
        if (readSlot(f / kChunkFrames, uint32_t(f % kChunkFrames), at))
            return at;
        if (readSlot(lastChunk, kChunkFrames - 1, at))
            return at;
    }
    return at;
}
