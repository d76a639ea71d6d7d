#pragma once
// Hand-made Extended Module files for the sound tests: a song of a few
// orders over one or more short patterns, with no instrument or with one
// instrument holding a looped square wave that every pattern strikes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

// An effect in the last channel of every pattern, on row `row`.
struct XmEffect {
    unsigned row;
    uint8_t type;   // 0x0D pattern break, 0x0E with 0xE0-0xEF pattern delay, 0x0F speed or tempo
    uint8_t param;
};

struct TestXm {
    unsigned orders = 4;       // song length; order i plays pattern i % patterns
    unsigned patterns = 1;
    unsigned rows = 4;
    unsigned restart = 0;
    unsigned channels = 2;
    unsigned speed = 1;        // ticks per row
    unsigned bpm = 250;        // 250 bpm: a tick is 10 ms, so a row is 480 frames at speed 1
    bool instrument = true;
    uint16_t version = 0x0104;
    std::vector<XmEffect> effects;  // needs two channels or more
};

namespace testxm {

inline void put16(std::vector<uint8_t> &b, unsigned v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline void put32(std::vector<uint8_t> &b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

inline void putText(std::vector<uint8_t> &b, const char *text, size_t width)
{
    size_t n = std::strlen(text);
    for (size_t i = 0; i < width; ++i)
        b.push_back(i < n ? uint8_t(text[i]) : 0);
}

// Row 0 of channel 0 strikes C-4 with instrument 1; every other cell is empty.
inline std::vector<uint8_t> patternData(const TestXm &x)
{
    std::vector<uint8_t> d;
    for (unsigned row = 0; row < x.rows; ++row)
        for (unsigned ch = 0; ch < x.channels; ++ch) {
            const XmEffect *effect = nullptr;
            for (const XmEffect &e : x.effects)
                if (e.row == row && ch + 1 == x.channels)
                    effect = &e;
            if (row == 0 && ch == 0 && x.instrument) {
                d.push_back(0x83);  // note and instrument follow
                d.push_back(49);    // C-4
                d.push_back(1);
            } else if (effect) {
                d.push_back(0x98);  // effect type and parameter follow
                d.push_back(effect->type);
                d.push_back(effect->param);
            } else {
                d.push_back(0x80);  // nothing follows
            }
        }
    return d;
}

inline void putInstrument(std::vector<uint8_t> &b)
{
    constexpr uint32_t kHeaderSize = 263;
    constexpr uint32_t kWave = 32;
    size_t start = b.size();
    put32(b, kHeaderSize);
    putText(b, "square", 22);
    b.push_back(0);       // type
    put16(b, 1);          // samples
    put32(b, 40);         // sample header size
    b.resize(start + kHeaderSize, 0);  // note map, envelopes, vibrato: all zero
    put32(b, kWave);      // length
    put32(b, 0);          // loop start
    put32(b, kWave);      // loop length
    b.push_back(64);      // volume
    b.push_back(0);       // finetune
    b.push_back(1);       // forward loop, 8-bit
    b.push_back(128);     // panning
    b.push_back(0);       // relative note
    b.push_back(0);
    putText(b, "", 22);
    // Delta-coded square wave: 16 samples at +100, 16 at -100.
    for (uint32_t i = 0; i < kWave; ++i)
        b.push_back(i == 0 ? uint8_t(100) : i == 16 ? uint8_t(-200) : 0);
}

} // namespace testxm

inline std::vector<uint8_t> makeXm(const TestXm &x = {})
{
    using namespace testxm;
    std::vector<uint8_t> b;
    putText(b, "Extended Module: ", 17);
    putText(b, "test tune", 20);
    b.push_back(0x1A);
    putText(b, "test writer", 20);
    put16(b, x.version);
    put32(b, 276);
    put16(b, x.orders);
    put16(b, x.restart);
    put16(b, x.channels);
    put16(b, x.patterns);
    put16(b, x.instrument ? 1 : 0);
    put16(b, 1);  // linear frequencies
    put16(b, x.speed);
    put16(b, x.bpm);
    for (unsigned i = 0; i < 256; ++i)
        b.push_back(i < x.orders ? uint8_t(i % x.patterns) : 0);
    std::vector<uint8_t> data = patternData(x);
    for (unsigned p = 0; p < x.patterns; ++p) {
        put32(b, 9);
        b.push_back(0);
        put16(b, x.rows);
        put16(b, unsigned(data.size()));
        b.insert(b.end(), data.begin(), data.end());
    }
    if (x.instrument)
        putInstrument(b);
    return b;
}

// Runs a test inside a fresh empty directory, as the program runs in the
// directory that holds its tune; the directory goes away afterwards.
class InScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korv-sound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        home = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        std::filesystem::current_path(home);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        if (ec)
            ADD_FAILURE() << "cannot remove " << dir << ": " << ec.message();
    }

    std::string dir;
    std::filesystem::path home;
};
