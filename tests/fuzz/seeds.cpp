#include "seeds.h"

#include <cmath>
#include <string_view>

#include "xmwriter.h"

namespace fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

// The decoder's input as pcx() takes it: three bytes of pixel limit (the
// value less 0x10000), then a 128-byte header, run-length data and the
// 768-byte palette after its marker.
Bytes pcxSeed(int limit, const Bytes &runs)
{
    const uint32_t code = uint32_t(limit + 0x10000);
    Bytes b{uint8_t(code), uint8_t(code >> 8), uint8_t(code >> 16)};
    Bytes header(128, 0);
    header[0] = 10; // manufacturer
    header[1] = 5;  // version
    header[2] = 1;  // run-length encoded
    header[3] = 8;  // bits per pixel
    b.insert(b.end(), header.begin(), header.end());
    b.insert(b.end(), runs.begin(), runs.end());
    b.push_back(12);
    for (int i = 0; i < 768; ++i)
        b.push_back(uint8_t(i * 5));
    return b;
}

std::vector<Bytes> pcxSeeds()
{
    const Bytes literalsAndRuns{1, 2, 3, 0xC5, 7, 0xFF, 9, 0x3F, 0xC1, 0xC0, 4, 5};
    return {
        pcxSeed(64000, literalsAndRuns),
        pcxSeed(16, {0xFF, 1, 0xFF, 2}),       // a run past the limit
        pcxSeed(70000, {0xC2, 8, 1, 0xC3}),    // a limit past the counter, a run cut off
        pcxSeed(-1, literalsAndRuns),
    };
}

// A tune with some of everything the decoder reads: effects that jump and
// break, a looped sample, envelopes, a key-off.
xm::Module richModule()
{
    xm::Module m;
    m.name = "fuzz seed";
    m.channels = 3;
    m.speed = 2;
    m.bpm = 200;
    m.orders = {0, 1, 0, 2};
    m.restartPosition = 1;
    xm::Instrument inst;
    inst.name = "loop";
    for (int i = 0; i < 64; ++i)
        inst.sample.data.push_back(int16_t(8000 * std::sin(i * 0.19634954)));
    inst.sample.loop = xm::Loop::Forward;
    inst.sample.loopStart = 16;
    inst.sample.loopLength = 32;
    inst.volumeEnvelope.points = {{0, 64}, {10, 32}, {30, 0}};
    inst.volumeEnvelope.sustain = 1;
    inst.panningEnvelope.points = {{0, 0}, {20, 64}};
    inst.fadeout = 512;
    m.instruments = {inst, inst};
    for (int p = 0; p < 3; ++p) {
        xm::Pattern pat(8, m.channels);
        pat.at(0, 0) = {xm::note(4, p), 1, xm::volume(40), xm::fx::Vibrato, 0x44};
        pat.at(2, 1) = {xm::note(3, 7), 2, 0, xm::fx::PortaUp, 0x08};
        pat.at(4, 0) = {xm::kKeyOff, 0, 0, xm::fx::VolSlide, 0x0F};
        pat.at(5, 2) = {xm::note(5, 0), 1, 0, xm::fx::SampleOffset, 0x01};
        pat.at(7, 2) = {0, 0, 0, p == 1 ? xm::fx::PositionJump : xm::fx::PatternBreak, uint8_t(p == 1 ? 3 : 0x02)};
        m.patterns.push_back(pat);
    }
    return m;
}

std::vector<Bytes> tuneSeeds()
{
    xm::Module plain = richModule();
    plain.instruments.clear();
    for (xm::Pattern &p : plain.patterns)
        for (xm::Cell &c : p.cells)
            c.instrument = 0;
    return {
        xm::write(richModule()),
        xm::write(plain),
        // Fast enough to pass the first parts' song positions within the
        // harness's few seconds.
        xm::makeTestTune(12, 2, 1, 255, 1),
    };
}

std::vector<Bytes> optionSeeds()
{
    using namespace std::string_view_literals;
    const std::string_view lines[] = {
        "--frames\0out\0--only\0" "1:3,2:0-9"sv,
        "--part\0" "3\0--count\0" "10\0--frames\0x"sv,
        "--wav\0a.wav\0--video\0a.mp4\0--fps\0" "30\0--scale\0" "2\0--max-seconds\0" "12.5"sv,
        "--module\0song.xm\0--help"sv,
        "--only\0" "4:99999-99999,1:0"sv,
    };
    std::vector<Bytes> out;
    for (std::string_view line : lines)
        out.emplace_back(line.begin(), line.end());
    return out;
}

} // namespace

std::vector<std::vector<uint8_t>> seeds(const std::string &harness)
{
    if (harness == "pcx")
        return pcxSeeds();
    if (harness == "xmstructure" || harness == "load")
        return tuneSeeds();
    if (harness == "options")
        return optionSeeds();
    return {};
}

} // namespace fuzz
