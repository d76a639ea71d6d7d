// Sound synthesis for the tune's instruments. Everything here uses plain
// IEEE arithmetic only (no C library maths, no rand), so the samples come out
// bit-identical on every machine.
#pragma once

#include <cstdint>
#include <vector>

#include "xmwriter.h"

namespace synth {

// Every sample is made at this rate; it is what an XM sample plays at when
// its note is four octaves above the 8363 Hz reference.
constexpr double kRate = 33452.0;
constexpr double kPi = 3.14159265358979323846;

// A small xorshift generator: the same sequence everywhere.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state(seed ? seed : 1u) {}
    double next() // uniform in [-1, 1)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state;
};

double sine(double x); // sin(x) by range reduction and a series

// One recipe per instrument; each returns a finished XM instrument with its
// sample, loop, envelopes and the relative note that tunes it.
xm::Instrument kick();
xm::Instrument clap();
xm::Instrument closedHat();
xm::Instrument openHat();
xm::Instrument crash();
xm::Instrument bass();
xm::Instrument pad();
xm::Instrument lead();
xm::Instrument pluck();
xm::Instrument bell();
xm::Instrument sweep();

} // namespace synth
