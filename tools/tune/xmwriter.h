// Writes Extended Module (XM 1.04) files from a plain description of a song.
//
// The model mirrors what the file stores: song settings, an order list with a
// restart position, patterns of rows x channels cells, and instruments that
// each carry one 16-bit sample with optional volume and panning envelopes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xm {

// Note values: 1 = C-0 ... 96 = B-7; 97 releases the note (key off).
constexpr std::uint8_t kNoNote = 0;
constexpr std::uint8_t kKeyOff = 97;
constexpr std::uint8_t note(int octave, int semitone) // semitone 0 = C
{
    return static_cast<std::uint8_t>(1 + octave * 12 + semitone);
}

// Volume column: 0x10 + v (v = 0..64) sets the volume; 0 means nothing.
constexpr std::uint8_t volume(int v) { return static_cast<std::uint8_t>(0x10 + v); }

// Effect numbers as stored in the file (0..9 as digits, A = 10 ... ).
namespace fx {
constexpr std::uint8_t Arpeggio = 0x0, PortaUp = 0x1, PortaDown = 0x2, TonePorta = 0x3,
                       Vibrato = 0x4, VolSlide = 0xA, PositionJump = 0xB, SetVolume = 0xC,
                       PatternBreak = 0xD, Extended = 0xE, SetSpeed = 0xF, SetPanning = 0x8,
                       SampleOffset = 0x9;
}

struct Cell {
    std::uint8_t note = kNoNote;
    std::uint8_t instrument = 0; // 1-based, 0 = none
    std::uint8_t volume = 0;     // volume column byte, 0 = none
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
};

struct Pattern {
    int rows = 64;
    int channels = 0;
    std::vector<Cell> cells; // row-major, rows * channels

    Pattern() = default;
    Pattern(int rowCount, int channelCount)
        : rows(rowCount), channels(channelCount),
          cells(static_cast<std::size_t>(rowCount) * channelCount) {}
    Cell &at(int row, int channel) { return cells.at(static_cast<std::size_t>(row) * channels + channel); }
    const Cell &at(int row, int channel) const { return cells.at(static_cast<std::size_t>(row) * channels + channel); }
};

struct EnvelopePoint {
    std::uint16_t tick = 0;  // ticks since the note started, rising
    std::uint16_t value = 0; // 0..64 (panning: 32 is the centre)
};

// No points means the envelope is off. Point indices, -1 for none.
struct Envelope {
    std::vector<EnvelopePoint> points; // at most 12
    int sustain = -1;
    int loopStart = -1;
    int loopEnd = -1;
};

enum class Loop : std::uint8_t { None = 0, Forward = 1, PingPong = 2 };

struct Sample {
    std::string name;
    std::vector<std::int16_t> data;
    Loop loop = Loop::None;
    std::uint32_t loopStart = 0;  // in sample frames
    std::uint32_t loopLength = 0; // in sample frames
    std::uint8_t volume = 64;     // 0..64
    std::int8_t finetune = 0;     // -128..127 = -1..+1 semitone
    std::uint8_t panning = 128;   // 0 left .. 255 right
    std::int8_t relativeNote = 0; // semitones; 0 plays C-4 at 8363 Hz
};

// Vibrato the player adds to every note of an instrument by itself.
struct AutoVibrato {
    std::uint8_t type = 0;  // 0 sine, 1 square, 2 ramp down, 3 ramp up
    std::uint8_t sweep = 0; // ticks to reach full depth
    std::uint8_t depth = 0; // 0..15
    std::uint8_t rate = 0;  // 0..63
};

struct Instrument {
    std::string name;
    Sample sample;
    Envelope volumeEnvelope;
    Envelope panningEnvelope;
    AutoVibrato vibrato;
    std::uint16_t fadeout = 0; // volume lost per tick after key off, of 32768
};

struct Module {
    std::string name;
    int channels = 8;       // 1..32
    int speed = 6;          // ticks per row, 1..31
    int bpm = 125;          // 32..255; one tick lasts 2.5 / bpm seconds
    bool linearFrequencies = true;
    std::vector<std::uint8_t> orders; // pattern indices, 1..256 entries
    int restartPosition = 0;          // order played after the last one
    std::vector<Pattern> patterns;
    std::vector<Instrument> instruments; // at most 128
};

// The file bytes. Throws std::invalid_argument naming the first value the
// format cannot hold.
std::vector<std::uint8_t> write(const Module &module);

// Writes the bytes to path; throws std::runtime_error if that fails.
void writeFile(const Module &module, const std::string &path);

// A short synthetic tune for tests of whatever plays it: `orders` orders,
// each its own pattern of `rowsPerPattern` rows (1..256) with one blip at its
// start, at the given speed and BPM, looping to `restart`. Every order takes
// rowsPerPattern * speed * 2.5 / bpm seconds.
Module testTuneModule(int orders, int rowsPerPattern, int speed, int bpm, int restart = 0);
std::vector<std::uint8_t> makeTestTune(int orders, int rowsPerPattern, int speed, int bpm,
                                       int restart = 0);

} // namespace xm
