/*
 * Plays a tune through libopenmpt without a sound device and measures the result. Bytes from
 * readFile go to orderStartTimes or render, which each load a module of their own and so share no
 * playing position. The interleaved floats from render feed measureLevels and wav, which need the
 * same rate.
 */
#include "tune_meter.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace tunemeter {
namespace {

// libopenmpt logs only what it finds wrong with a file; any of it fails.
struct Module {
    // Must stay before mod: members are built in declaration order, and the constructor of mod
    // writes to this stream.
    std::ostringstream log;
    openmpt::module mod;
    explicit Module(const std::vector<std::uint8_t> &bytes) : mod(bytes, log)
    {
        if (!log.str().empty())
            throw std::runtime_error("libopenmpt warned: " + log.str());
    }
};

} // namespace

std::vector<double> orderStartTimes(const std::vector<std::uint8_t> &bytes)
{
    Module m(bytes);
    std::vector<double> starts;
    for (int o = 0; o < m.mod.get_num_orders(); ++o)
        starts.push_back(m.mod.set_position_order_row(o, 0));
    return starts;
}

std::vector<float> render(const std::vector<std::uint8_t> &bytes, int rate)
{
    Module m(bytes);
    std::vector<float> out;
    std::vector<float> buf(2 * 4096);
    for (;;) {
        // The count is in frames of two floats, hence 2 * got below. By default libopenmpt plays a
        // song once, then returns 0.
        const std::size_t got = m.mod.read_interleaved_stereo(rate, 4096, buf.data());
        if (got == 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(2 * got));
    }
    return out;
}

Levels measureLevels(const std::vector<float> &stereo, int rate, double quietDb, double window)
{
    Levels l;
    const std::size_t frames = stereo.size() / 2;
    l.seconds = static_cast<double>(frames) / rate;
    float peak = 0;
    for (float v : stereo)
        peak = std::max(peak, std::abs(v));
    // The floor keeps silence and empty input away from log10(0): 1e-10 gives -200 dB.
    l.peakDb = 20.0 * std::log10(std::max(peak, 1e-10f));

    // 0.05 s at 48000 Hz is 2400 frames. The product must reach 1, as the loop steps by it; a
    // partial last window is not measured.
    const std::size_t per = static_cast<std::size_t>(window * rate);
    const double quiet = std::pow(10.0, quietDb / 20.0);
    std::size_t run = 0;
    for (std::size_t w = 0; w + per <= frames; w += per) {
        double sum = 0;
        for (std::size_t i = 2 * w; i < 2 * (w + per); ++i)
            sum += static_cast<double>(stereo[i]) * stereo[i];
        const bool isQuiet = std::sqrt(sum / (2.0 * per)) < quiet;
        run = isQuiet ? run + 1 : 0;
        // Strictly greater keeps the first of equal runs. Ten quiet windows of 0.05 s ending at 3
        // s give length 0.5 and start 2.5.
        if (run * window > l.longestQuiet) {
            l.longestQuiet = run * window;
            l.quietStart = static_cast<double>(w + per) / rate - l.longestQuiet;
        }
    }
    return l;
}

std::vector<std::uint8_t> wav(const std::vector<float> &stereo, int rate)
{
    std::vector<std::uint8_t> b;
    auto u16 = [&](unsigned v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    auto tag = [&](const char *t) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(t[i]));
    };
    const auto dataBytes = static_cast<std::uint32_t>(stereo.size() * 2);
    tag("RIFF");
    // Counts what follows this field: 4 bytes of WAVE, 24 of format chunk, 8 of data chunk head,
    // then the samples.
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1); // PCM
    u16(2);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 4);
    u16(4);
    u16(16);
    tag("data");
    u32(dataBytes);
    // Clamping first keeps the cast within 16 bits; -1 becomes -32767.
    for (float v : stereo)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
    return b;
}

std::vector<std::uint8_t> readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

} // namespace tunemeter
