#include "sync_tune.h"

#include <cstdint>
#include <stdexcept>

namespace xm {

namespace {

constexpr int kOrders = 62;
constexpr int kNoises = 4;
constexpr int kPitches = 16;
static_assert(kNoises * kPitches >= kOrders, "every order needs a sound of its own");

// White noise from a seeded xorshift: the same bytes on every machine.
Instrument noise(uint32_t seed)
{
    Instrument in;
    in.name = "noise";
    // 64 Ki frames: at the highest pitch (42 kHz) still 1.5 s, longer than any order.
    constexpr int kFrames = 65536;
    uint32_t x = seed;
    for (int i = 0; i < kFrames; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        in.sample.data.push_back(static_cast<std::int16_t>(int(x % 48001u) - 24000));
    }
    in.sample.relativeNote = 24; // C-4 plays at 4 x 8363 Hz
    return in;
}

// Rows of 3 ticks at 125 BPM: 60 ms.
constexpr int kSpeed = 3;
constexpr int kBpm = 125;

int rowsOf(int order, int variant)
{
    if (order < 11)
        return 6;
    return order == 11 || order == 29 ? 3 + variant : 3;
}

void require(bool ok, const char *what)
{
    if (!ok)
        throw std::invalid_argument(what);
}

} // namespace

Module syncTuneModule(int variant)
{
    require(variant >= 0 && variant <= 4, "the sync tune's variants are 0 to 4");
    Module m;
    m.name = "sync test tune";
    m.channels = 1;
    m.speed = kSpeed;
    m.bpm = kBpm;
    for (int i = 0; i < kNoises; ++i)
        m.instruments.push_back(noise(0x9e3779b9u * uint32_t(i + 1)));
    for (int o = 0; o < kOrders; ++o) {
        Pattern p(rowsOf(o, variant), m.channels);
        // Neighbouring orders differ in their noise, each group of four in pitch.
        const int instrument = 1 + o % kNoises;
        const int pitch = (o / kNoises * 5) % kPitches;
        p.at(0, 0) = {note(3, pitch), std::uint8_t(instrument), volume(64), 0, 0};
        m.patterns.push_back(p);
        m.orders.push_back(static_cast<std::uint8_t>(o));
    }
    return m;
}

} // namespace xm
