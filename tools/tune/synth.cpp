#include "synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace synth {
namespace {

using Wave = std::vector<double>;

// Samples a pitched instrument is made at: its base note plays at kRate, and
// a C-4 cycle there is 128 samples long (261.3 Hz), so C-5 is 64 and C-2 512.
constexpr std::int8_t relativeNoteFor(int baseNote) { return static_cast<std::int8_t>(73 - baseNote); }
constexpr int kC2 = 25, kC4 = 49, kC5 = 61;

int samplesFor(double seconds) { return static_cast<int>(seconds * kRate); }

// exp(-1 / (seconds * kRate)): multiplying by it every sample decays by e
// over `seconds`. Computed with a series so no library maths is involved.
double decayPerSample(double seconds)
{
    const double x = -1.0 / (seconds * kRate);
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 12; ++n) {
        term *= x / n;
        sum += term;
    }
    return sum;
}

// A gentle saturation that keeps the peak at 1 for inputs up to 3.
double soft(double x)
{
    x = std::clamp(x, -3.0, 3.0);
    return x * (27.0 + x * x) / (27.0 + 9.0 * x * x);
}

// Two-pole state-variable filter; one call per sample.
struct Svf {
    double f, q, low = 0, band = 0;
    Svf(double cutoffHz, double damping) : f(2.0 * sine(kPi * cutoffHz / (2.0 * kRate))), q(damping) {}
    // Runs at twice the rate (two steps per sample) to stay stable up high.
    void step(double in)
    {
        for (int i = 0; i < 2; ++i) {
            low += f * band;
            const double high = in - low - q * band;
            band += f * high;
        }
    }
    double highpass(double in) const { return in - low - q * band; }
};

std::vector<std::int16_t> toPcm(const Wave &w, double peak = 0.92)
{
    double m = 1e-12;
    for (double v : w)
        m = std::max(m, std::abs(v));
    std::vector<std::int16_t> out;
    out.reserve(w.size());
    for (double v : w)
        out.push_back(static_cast<std::int16_t>(v / m * peak * 32767.0));
    return out;
}

// A short linear fade at the end, so a one-shot never stops on a click.
void fadeTail(Wave &w, int length)
{
    const int n = static_cast<int>(w.size());
    for (int i = std::max(0, n - length); i < n; ++i)
        w[i] *= static_cast<double>(n - 1 - i) / length;
}

// A table of one sine period of `length` samples, so partials of whole
// cycle counts can be summed by index and loop seamlessly.
std::vector<double> sineTable(int length)
{
    std::vector<double> t(length);
    for (int i = 0; i < length; ++i)
        t[i] = sine(2.0 * kPi * i / length);
    return t;
}

// Band-limited saw partial weights, darkened above `cutoffHz`.
double sawWeight(int k, double partialHz, double cutoffHz)
{
    const double r = partialHz / cutoffHz;
    return 1.0 / (k * std::sqrt(1.0 + r * r * r * r));
}

xm::Envelope envelope(std::vector<xm::EnvelopePoint> points, int sustain = -1)
{
    xm::Envelope e;
    e.points = std::move(points);
    e.sustain = sustain;
    return e;
}

xm::Instrument oneShot(const char *name, const Wave &w, int baseNote = kC4)
{
    xm::Instrument ins;
    ins.name = name;
    ins.sample.name = name;
    ins.sample.data = toPcm(w);
    ins.sample.relativeNote = relativeNoteFor(baseNote);
    return ins;
}

xm::Instrument looped(const char *name, const Wave &w, int baseNote, std::uint32_t loopStart)
{
    xm::Instrument ins = oneShot(name, w, baseNote);
    ins.sample.loop = xm::Loop::Forward;
    ins.sample.loopStart = loopStart;
    ins.sample.loopLength = static_cast<std::uint32_t>(w.size()) - loopStart;
    return ins;
}

// Detuned saws of whole cycle counts in one long loop: the chorus of a
// string machine without any seam at the loop point.
Wave detunedSaws(int period, int cycles, const int (&offsets)[5], const double (&gains)[5], double cutoffHz,
                 double maxHz, std::uint32_t seed)
{
    const int length = period * cycles;
    const std::vector<double> table = sineTable(length);
    Wave w(length, 0.0);
    Noise rnd(seed);
    for (int o = 0; o < 5; ++o) {
        if (gains[o] == 0.0)
            continue;
        const std::int64_t c = cycles + offsets[o];
        const std::int64_t phase = static_cast<std::int64_t>((rnd.next() + 1.0) * 0.5 * length);
        const double f0 = kRate * c / length;
        for (int k = 1; k * f0 < maxHz; ++k) {
            const double a = gains[o] * sawWeight(k, k * f0, cutoffHz);
            for (std::int64_t i = 0; i < length; ++i)
                w[i] += a * table[(k * c * i + phase * k) % length];
        }
    }
    return w;
}

} // namespace

double sine(double x)
{
    // Reduce to [-pi, pi], fold to [-pi/2, pi/2], then a Taylor series.
    const double twoPi = 2.0 * kPi;
    x -= twoPi * std::floor(x / twoPi + 0.5);
    if (x > kPi / 2)
        x = kPi - x;
    else if (x < -kPi / 2)
        x = -kPi - x;
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 10; ++n) {
        term *= -x2 / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

xm::Instrument kick()
{
    // A sine whose pitch falls fast from 180 Hz to 48 Hz, with a click.
    const int n = samplesFor(0.42);
    Wave w(n);
    Noise rnd(0x4b1c);
    const double pitchDecay = decayPerSample(0.028), ampDecay = decayPerSample(0.16),
                 clickDecay = decayPerSample(0.0025);
    double sweep = 1.0, amp = 1.0, click = 1.0, phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double hz = 48.0 + 135.0 * sweep;
        phase += 2.0 * kPi * hz / kRate;
        const double hold = i < samplesFor(0.04) ? 1.0 : amp;
        w[i] = soft(1.7 * hold * sine(phase)) + 0.35 * click * rnd.next();
        sweep *= pitchDecay;
        click *= clickDecay;
        if (i >= samplesFor(0.04))
            amp *= ampDecay;
    }
    fadeTail(w, 400);
    return oneShot("kick", w);
}

xm::Instrument clap()
{
    // Three quick bursts of band-passed noise and a tail, over a short tone.
    const int n = samplesFor(0.32);
    Wave w(n);
    Noise rnd(0xc1a9);
    Svf band(1400.0, 0.9);
    const double burstDecay = decayPerSample(0.007), tailDecay = decayPerSample(0.11),
                 toneDecay = decayPerSample(0.045);
    const int burstLength = samplesFor(0.011);
    double tone = 1.0, tail = 1.0, burst = 1.0, phase = 0.0;
    for (int i = 0; i < n; ++i) {
        double env;
        if (i < 3 * burstLength) {
            if (i % burstLength == 0)
                burst = 1.0;
            env = burst;
            burst *= burstDecay;
        } else {
            env = tail;
            tail *= tailDecay;
        }
        band.step(rnd.next());
        phase += 2.0 * kPi * 190.0 / kRate;
        w[i] = 1.6 * env * band.band + 0.45 * tone * sine(phase);
        tone *= toneDecay;
    }
    fadeTail(w, 400);
    return oneShot("clap", w);
}

namespace {
// Noise and six detuned square waves, high-passed: a hat with some metal in it.
Wave hat(double seconds, double decay, std::uint32_t seed)
{
    static constexpr double metal[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    const int n = samplesFor(seconds);
    Wave w(n);
    Noise rnd(seed);
    Svf high(7200.0, 0.7);
    const double d = decayPerSample(decay);
    double amp = 1.0;
    for (int i = 0; i < n; ++i) {
        double squares = 0.0;
        for (double hz : metal)
            squares += sine(2.0 * kPi * hz * 1.9 * i / kRate) < 0.0 ? -1.0 : 1.0;
        const double in = 0.8 * rnd.next() + 0.12 * squares;
        high.step(in);
        w[i] = amp * high.highpass(in);
        amp *= d;
    }
    fadeTail(w, 200);
    return w;
}
} // namespace

xm::Instrument closedHat() { return oneShot("closed hat", hat(0.09, 0.022, 0x4a7)); }
xm::Instrument openHat() { return oneShot("open hat", hat(0.36, 0.11, 0x0e4)); }

xm::Instrument crash()
{
    const int n = samplesFor(1.4);
    Wave w(n);
    Noise rnd(0xc4a5);
    Svf high(4500.0, 0.5);
    Svf ring(6300.0, 0.15);
    const double d = decayPerSample(0.45);
    double amp = 1.0;
    for (int i = 0; i < n; ++i) {
        const double in = rnd.next();
        high.step(in);
        ring.step(in);
        w[i] = amp * (high.highpass(in) + 0.5 * ring.band);
        amp *= d;
    }
    fadeTail(w, 3000);
    return oneShot("crash", w);
}

xm::Instrument bass()
{
    // A saw whose brightness closes fast after the attack, like a filter
    // envelope; the last cycle loops at the closed setting.
    const int period = 512; // C-2
    const int attackCycles = 24;
    const int n = period * (attackCycles + 1);
    const std::vector<double> table = sineTable(period);
    const double f0 = kRate / period;
    Wave w(n, 0.0);
    const double d = decayPerSample(0.07);
    double open = 1.0;
    for (int i = 0; i < n; ++i) {
        const double cutoff = i < period * attackCycles ? 380.0 + 2600.0 * open : 380.0;
        double v = 0.9 * table[i % period]; // extra weight on the fundamental
        for (int k = 1; k * f0 < 6000.0; ++k)
            v += sawWeight(k, k * f0, cutoff) * table[(static_cast<std::int64_t>(k) * i) % period];
        w[i] = v;
        open *= d;
    }
    xm::Instrument ins = looped("bass", w, kC2, period * attackCycles);
    ins.volumeEnvelope = envelope({{0, 64}, {2, 58}, {10, 46}, {30, 40}}, 3);
    ins.fadeout = 6000;
    return ins;
}

xm::Instrument pad()
{
    static constexpr int offsets[5] = {0, -1, 1, -2, 2};
    static constexpr double gains[5] = {1.0, 0.8, 0.8, 0.55, 0.55};
    const Wave w = detunedSaws(128, 256, offsets, gains, 2200.0, 9000.0, 0x9ad);
    xm::Instrument ins = looped("pad", w, kC4, 0);
    ins.volumeEnvelope = envelope({{0, 0}, {18, 64}, {50, 52}}, 2);
    ins.fadeout = 700;
    return ins;
}

xm::Instrument lead()
{
    static constexpr int offsets[5] = {0, -1, 1, 0, 0};
    static constexpr double gains[5] = {1.0, 0.75, 0.75, 0.0, 0.0};
    const Wave w = detunedSaws(64, 256, offsets, gains, 5200.0, 11000.0, 0x1ead);
    xm::Instrument ins = looped("lead", w, kC5, 0);
    ins.volumeEnvelope = envelope({{0, 0}, {1, 64}, {8, 50}}, 2);
    ins.fadeout = 2000;
    ins.vibrato = {0, 48, 3, 14};
    return ins;
}

xm::Instrument pluck()
{
    // A 25 % pulse, bright and short: the arpeggio voice.
    const int period = 64, cycles = 16; // C-5
    const std::vector<double> table = sineTable(period);
    const double f0 = kRate / period;
    Wave w(period * cycles, 0.0);
    for (int i = 0; i < period * cycles; ++i)
        for (int k = 1; k * f0 < 10000.0; ++k)
            w[i] += sine(kPi * k * 0.25) / k * sawWeight(1, k * f0, 4000.0) *
                    table[(static_cast<std::int64_t>(k) * i + period / 4) % period];
    xm::Instrument ins = looped("pluck", w, kC5, 0);
    ins.volumeEnvelope = envelope({{0, 64}, {3, 42}, {10, 16}, {22, 0}});
    return ins;
}

xm::Instrument bell()
{
    // Inharmonic partials that die away at their own pace.
    struct Partial {
        double ratio, gain, seconds;
    };
    static constexpr Partial partials[] = {
        {1.0, 1.0, 0.55}, {2.0, 0.35, 0.35}, {2.76, 0.3, 0.22}, {5.4, 0.14, 0.12}, {8.93, 0.07, 0.06}};
    const double f0 = kRate / 64.0; // C-5
    const int n = samplesFor(1.3);
    Wave w(n, 0.0);
    for (const Partial &p : partials) {
        const double d = decayPerSample(p.seconds);
        double amp = p.gain, phase = 0.0;
        for (int i = 0; i < n; ++i) {
            phase += 2.0 * kPi * f0 * p.ratio / kRate;
            w[i] += amp * sine(phase);
            amp *= d;
        }
    }
    fadeTail(w, 2000);
    return oneShot("bell", w, kC5);
}

xm::Instrument sweep()
{
    // Looped noise: sliding its pitch up makes the riser before a drop.
    const int n = samplesFor(0.5);
    Wave w(n);
    Noise rnd(0x5eed);
    Svf band(3000.0, 0.6);
    for (int i = 0; i < n; ++i) {
        band.step(rnd.next());
        w[i] = band.band;
    }
    return looped("sweep", w, kC4, 0);
}

} // namespace synth
