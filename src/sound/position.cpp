#include "sound/position.h"

#include <algorithm>

namespace {

// One slot word: order, pattern and row in 10 bits each (an Extended Module
// has at most 256 of each), the loop count saturating in 14 bits, and the
// low 20 bits of the chunk number as the tag.
constexpr unsigned kFieldBits = 10;
constexpr unsigned kLoopBits = 14;
constexpr unsigned kTagBits = 20;
constexpr uint64_t kFieldMask = (1u << kFieldBits) - 1;
constexpr uint64_t kLoopMask = (1u << kLoopBits) - 1;
constexpr uint64_t kTagMask = (1u << kTagBits) - 1;

uint64_t pack(uint64_t chunk, TunePosition at)
{
    uint64_t loops = std::min<uint64_t>(at.loops, kLoopMask);
    return (chunk & kTagMask) | loops << kTagBits | (at.row & kFieldMask) << (kTagBits + kLoopBits) |
           (at.pattern & kFieldMask) << (kTagBits + kLoopBits + kFieldBits) |
           (at.order & kFieldMask) << (kTagBits + kLoopBits + 2 * kFieldBits);
}

TunePosition unpack(uint64_t word)
{
    TunePosition at;
    at.loops = uint32_t(word >> kTagBits & kLoopMask);
    at.row = uint32_t(word >> (kTagBits + kLoopBits) & kFieldMask);
    at.pattern = uint32_t(word >> (kTagBits + kLoopBits + kFieldBits) & kFieldMask);
    at.order = uint32_t(word >> (kTagBits + kLoopBits + 2 * kFieldBits) & kFieldMask);
    return at;
}

} // namespace

uint64_t heardChunk(uint64_t consumed, uint64_t latency, uint64_t first, uint64_t last)
{
    uint64_t frame = consumed > latency ? consumed - latency : 0;
    return std::clamp(frame / PositionLog::kChunkFrames, first, std::max(first, last));
}

void PositionLog::start(uint64_t first, TunePosition at)
{
    slots_[first % kSlots].store(pack(first, at), std::memory_order_release);
    last_.store(first, std::memory_order_release);
    first_.store(first, std::memory_order_release);
}

void PositionLog::record(uint64_t chunk, TunePosition at)
{
    slots_[chunk % kSlots].store(pack(chunk, at), std::memory_order_release);
    last_.store(chunk, std::memory_order_release);
}

bool PositionLog::readSlot(uint64_t chunk, TunePosition &at) const
{
    uint64_t word = slots_[chunk % kSlots].load(std::memory_order_acquire);
    if ((word & kTagMask) != (chunk & kTagMask))
        return false;
    at = unpack(word);
    return true;
}

TunePosition PositionLog::heard(uint64_t consumed, uint64_t latency) const
{
    TunePosition at;
    // A mismatched tag means the writer lapped this reader between its loads
    // (the reader was descheduled); the next try sees fresher numbers.
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint64_t first = first_.load(std::memory_order_acquire);
        uint64_t last = last_.load(std::memory_order_acquire);
        if (readSlot(heardChunk(consumed, latency, first, last), at))
            return at;
        if (readSlot(last, at))
            return at;
    }
    return at;
}
