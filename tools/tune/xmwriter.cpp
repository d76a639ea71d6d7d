/*
 * Turns a Module into the bytes of an XM file, and builds a small synthetic Module to try players
 * with. write() runs check() over the whole model first, so the writers after it can narrow values
 * to bytes and words without testing them. They then append to one Bytes buffer in file order:
 * header, patterns, and each instrument followed directly by its sample. Block sizes are constants
 * that must agree with what the writers emit, so a field added to a writer needs its constant
 * changed too.
 */
#include "xmwriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace xm {
namespace {

// Sizes of the fixed blocks, counted as the file counts them.
constexpr std::uint32_t kHeaderSize = 276;           // from the size field to the end of the order table
// 4 bytes of size, 1 of packing type, 2 of row count and 2 of packed size.
constexpr std::uint32_t kPatternHeaderSize = 9;
constexpr std::uint32_t kInstrumentHeaderSize = 263; // with its reserved tail
// Three 32-bit lengths, six single bytes and a 22-byte name.
constexpr std::uint32_t kSampleHeaderSize = 40;
constexpr std::uint16_t kVersion = 0x0104;
constexpr int kMaxEnvelopePoints = 12;

// A growing buffer that stores numbers low byte first whatever the host's byte order: 0x0104
// becomes 04 01. Values too wide for their field are cut silently, so ranges have to be checked
// before they get here.
class Bytes {
public:
    void u8(unsigned v) { out.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) { u8(v & 0xFF); u8((v >> 8) & 0xFF); }
    void u32(std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); }
    // Fills exactly width bytes: short text is padded with zeros, long text is cut and then has no
    // terminating zero.
    void text(const std::string &s, std::size_t width)
    {
        for (std::size_t i = 0; i < width; ++i)
            u8(i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
    }
    void zeros(std::size_t n) { out.insert(out.end(), n, 0); }
    void patch32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::size_t size() const { return out.size(); }
    std::vector<std::uint8_t> out;
};

void require(bool ok, const std::string &what)
{
    if (!ok)
        throw std::invalid_argument("xm: " + what);
}

void checkEnvelope(const Envelope &e, const std::string &where)
{
    const int n = static_cast<int>(e.points.size());
    require(n <= kMaxEnvelopePoints, where + " has more than 12 points");
    for (int i = 0; i < n; ++i) {
        require(e.points[i].value <= 64, where + " value above 64");
        require(i == 0 || e.points[i].tick > e.points[i - 1].tick, where + " ticks must rise");
    }
    // With three points the indices may be -1 to 2. With none, 0 is accepted as well as -1, and
    // both are written as 0.
    for (int index : {e.sustain, e.loopStart, e.loopEnd})
        require(index >= -1 && index < std::max(n, 1), where + " point index out of range");
    // Both loop ends are -1 or neither is: -1 and 2 fails, while 2 and 2 passes as a loop on one
    // point.
    require((e.loopStart < 0) == (e.loopEnd < 0) && e.loopStart <= e.loopEnd,
            where + " loop needs a start and an end in order");
}

void check(const Module &m)
{
    require(m.channels >= 1 && m.channels <= 32, "channels must be 1..32");
    require(m.speed >= 1 && m.speed <= 31, "speed must be 1..31");
    require(m.bpm >= 32 && m.bpm <= 255, "BPM must be 32..255");
    require(!m.orders.empty() && m.orders.size() <= 256, "order list must hold 1..256 entries");
    require(m.restartPosition >= 0 && m.restartPosition < static_cast<int>(m.orders.size()),
            "restart position outside the order list");
    require(!m.patterns.empty() && m.patterns.size() <= 256, "need 1..256 patterns");
    require(m.instruments.size() <= 128, "at most 128 instruments");
    for (std::uint8_t o : m.orders)
        require(o < m.patterns.size(), "order names a missing pattern");
    for (const Pattern &p : m.patterns) {
        require(p.rows >= 1 && p.rows <= 256, "pattern rows must be 1..256");
        require(p.channels == m.channels, "pattern channel count differs from the module's");
        require(p.cells.size() == static_cast<std::size_t>(p.rows) * p.channels, "pattern cell count");
        for (const Cell &c : p.cells) {
            require(c.note <= kKeyOff, "note above key off");
            // Instruments count from 1 here, so the number may equal the size of the list; 0 means
            // none.
            require(c.instrument <= m.instruments.size(), "cell names a missing instrument");
            require(c.effect <= 35, "effect number above 35");
        }
    }
    for (const Instrument &ins : m.instruments) {
        const Sample &s = ins.sample;
        require(s.volume <= 64, "sample volume above 64");
        // The sum is taken in 64 bits because in 32 bits a start of 4294967295 plus a length of 2
        // would wrap to 1 and pass. Loop fields of an unlooped sample are not checked, and
        // writeInstrument writes zeros for them.
        require(s.loop == Loop::None ||
                    (s.loopLength > 0 && s.loopStart + std::uint64_t{s.loopLength} <= s.data.size()),
                "sample loop outside the sample");
        // Below 2^30 values the length in bytes stays below 2^31. Loop start and length, bounded
        // by the sample, can be doubled without overflow too.
        require(s.data.size() < (1u << 30), "sample too long");
        require(ins.vibrato.type <= 3 && ins.vibrato.depth <= 15 && ins.vibrato.rate <= 63,
                "auto-vibrato out of range");
        checkEnvelope(ins.volumeEnvelope, ins.name + " volume envelope");
        checkEnvelope(ins.panningEnvelope, ins.name + " panning envelope");
    }
}

void writeHeader(Bytes &b, const Module &m)
{
    b.text("Extended Module: ", 17);
    b.text(m.name, 20);
    b.u8(0x1A);
    b.text("korviltane xmwriter", 20);
    b.u16(kVersion);
    b.u32(kHeaderSize);
    b.u16(static_cast<unsigned>(m.orders.size()));
    b.u16(static_cast<unsigned>(m.restartPosition));
    b.u16(static_cast<unsigned>(m.channels));
    b.u16(static_cast<unsigned>(m.patterns.size()));
    b.u16(static_cast<unsigned>(m.instruments.size()));
    b.u16(m.linearFrequencies ? 1 : 0);
    b.u16(static_cast<unsigned>(m.speed));
    b.u16(static_cast<unsigned>(m.bpm));
    // The table takes 256 bytes however few orders there are. With the 4-byte size and eight
    // 16-bit fields before it, that makes the 276 of kHeaderSize.
    for (int i = 0; i < 256; ++i)
        b.u8(i < static_cast<int>(m.orders.size()) ? m.orders[i] : 0);
}

// A packed cell starts with a flag byte (top bit set) naming the fields that
// follow; a cell with every field present is written plainly instead.
void packCell(Bytes &b, const Cell &c)
{
    // Kept in file order, as the index of a field is also its bit in the flag byte.
    const std::uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
    unsigned flags = 0;
    for (int i = 0; i < 5; ++i)
        if (fields[i] != 0)
            flags |= 1u << i;
    // A reader can tell this form apart because its first byte is the note, at most 97, whose top
    // bit is clear. It takes 5 bytes where flags plus fields would take 6.
    if (flags == 0x1F) {
        for (std::uint8_t f : fields)
            b.u8(f);
        return;
    }
    // Note 37, instrument 1 and volume 64 give 0x87, 37, 1, 64. An empty cell is the single byte
    // 0x80.
    b.u8(0x80 | flags);
    for (int i = 0; i < 5; ++i)
        if (flags & (1u << i))
            b.u8(fields[i]);
}

void writePattern(Bytes &b, const Pattern &p)
{
    // Packed into a buffer of its own because the size has to be written ahead of the cells.
    Bytes data;
    for (const Cell &c : p.cells)
        packCell(data, c);
    // The size field has 16 bits. check() allows 256 rows of 32 channels and a cell takes at most
    // 5 bytes, so the largest pattern is 40960 bytes; raising those limits would make this test
    // matter.
    require(data.size() <= 0xFFFF, "packed pattern larger than 64 KiB");
    b.u32(kPatternHeaderSize);
    b.u8(0); // packing type
    b.u16(static_cast<unsigned>(p.rows));
    b.u16(static_cast<unsigned>(data.size()));
    b.out.insert(b.out.end(), data.out.begin(), data.out.end());
}

void writeEnvelopePoints(Bytes &b, const Envelope &e)
{
    // All 12 slots are written, used or not, so an envelope takes 48 bytes and the fields after it
    // keep their offsets.
    for (int i = 0; i < kMaxEnvelopePoints; ++i) {
        const bool used = i < static_cast<int>(e.points.size());
        b.u16(used ? e.points[i].tick : 0);
        b.u16(used ? e.points[i].value : 0);
    }
}

// Bit 0 turns the envelope on, bit 1 its sustain, bit 2 its loop: a loop without sustain gives 5.
// These bits tell a real index 0 from the 0 that pointIndex writes for -1.
unsigned envelopeType(const Envelope &e)
{
    if (e.points.empty())
        return 0;
    return 1u | (e.sustain >= 0 ? 2u : 0u) | (e.loopStart >= 0 ? 4u : 0u);
}

unsigned pointIndex(int i) { return i < 0 ? 0u : static_cast<unsigned>(i); }

void writeInstrument(Bytes &b, const Instrument &ins)
{
    const Sample &s = ins.sample;
    const std::size_t start = b.size();
    b.u32(kInstrumentHeaderSize);
    b.text(ins.name, 22);
    b.u8(0); // type
    b.u16(1); // one sample
    b.u32(kSampleHeaderSize);
    b.zeros(96); // every note plays sample 0
    writeEnvelopePoints(b, ins.volumeEnvelope);
    writeEnvelopePoints(b, ins.panningEnvelope);
    b.u8(static_cast<unsigned>(ins.volumeEnvelope.points.size()));
    b.u8(static_cast<unsigned>(ins.panningEnvelope.points.size()));
    for (const Envelope *e : {&ins.volumeEnvelope, &ins.panningEnvelope}) {
        b.u8(pointIndex(e->sustain));
        b.u8(pointIndex(e->loopStart));
        b.u8(pointIndex(e->loopEnd));
    }
    b.u8(envelopeType(ins.volumeEnvelope));
    b.u8(envelopeType(ins.panningEnvelope));
    b.u8(ins.vibrato.type);
    b.u8(ins.vibrato.sweep);
    b.u8(ins.vibrato.depth);
    b.u8(ins.vibrato.rate);
    b.u16(ins.fadeout);
    // 241 bytes are written by now, so this adds 22. The header must not outgrow
    // kInstrumentHeaderSize, or the unsigned difference would wrap.
    b.zeros(kInstrumentHeaderSize - (b.size() - start));

    // Sample header: lengths in bytes, 16-bit data flagged in the type.
    b.u32(static_cast<std::uint32_t>(s.data.size() * 2));
    const bool looped = s.loop != Loop::None;
    b.u32(looped ? s.loopStart * 2 : 0);
    b.u32(looped ? s.loopLength * 2 : 0);
    b.u8(s.volume);
    b.u8(static_cast<std::uint8_t>(s.finetune));
    // The values of Loop are the low bits of this byte, so they cannot be renumbered; a ping-pong
    // loop gives 0x12.
    b.u8(static_cast<unsigned>(s.loop) | 0x10);
    b.u8(s.panning);
    b.u8(static_cast<std::uint8_t>(s.relativeNote));
    b.u8(0); // reserved
    b.text(s.name, 22);

    // Sample data: each value stored as the difference from the one before.
    std::int16_t previous = 0;
    for (std::int16_t v : s.data) {
        // Differences wrap at 16 bits and a reader's sum wraps back: from 20000 to -20000 is
        // -40000, stored as 25536, and 20000 + 25536 is -20000 again in 16 bits.
        b.u16(static_cast<std::uint16_t>(v - previous));
        previous = v;
    }
}

} // namespace

std::vector<std::uint8_t> write(const Module &module)
{
    check(module);
    Bytes b;
    writeHeader(b, module);
    for (const Pattern &p : module.patterns)
        writePattern(b, p);
    for (const Instrument &ins : module.instruments)
        writeInstrument(b, ins);
    // b.out is a member, not a local variable, so without std::move it would be copied.
    return std::move(b.out);
}

void writeFile(const Module &module, const std::string &path)
{
    // Built before the file is opened, so a module that fails check() leaves an existing file
    // untouched.
    const std::vector<std::uint8_t> bytes = write(module);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        throw std::runtime_error("xm: cannot write " + path);
}

Module testTuneModule(int orders, int rowsPerPattern, int speed, int bpm, int restart)
{
    // Tested before building because order numbers are stored in a byte, 0 to 255. Speed, BPM and
    // restart are left for check() in write().
    require(orders >= 1 && orders <= 256, "test tune needs 1..256 orders");
    Module m;
    m.name = "test tune";
    m.channels = 2;
    m.speed = speed;
    m.bpm = bpm;
    m.restartPosition = restart;

    // A decaying square blip; its pitch climbs through the order list so a
    // listener can hear the position move.
    Instrument blip;
    blip.name = "blip";
    const int period = 64;
    blip.sample.relativeNote = 24; // C-4 plays at 4 x 8363 Hz
    for (int i = 0; i < 4096; ++i) {
        // The level falls to about 37% every 1200 samples, ending near 395.
        const double amp = 12000.0 * std::exp(-i / 1200.0);
        blip.sample.data.push_back(static_cast<std::int16_t>((i % period) < period / 2 ? amp : -amp));
    }
    m.instruments.push_back(blip);

    static constexpr int kScale[7] = {0, 2, 4, 5, 7, 9, 11};
    for (int o = 0; o < orders; ++o) {
        Pattern p(rowsPerPattern, m.channels);
        // Seven steps of a major scale per octave: order 9 gives octave 4, semitone 4, note 53.
        // The pitch starts over at order 21.
        p.at(0, 0) = {note(3 + (o / 7) % 3, kScale[o % 7]), 1, volume(48), 0, 0};
        m.patterns.push_back(p);
        m.orders.push_back(static_cast<std::uint8_t>(o));
    }
    return m;
}

std::vector<std::uint8_t> makeTestTune(int orders, int rowsPerPattern, int speed, int bpm, int restart)
{
    return write(testTuneModule(orders, rowsPerPattern, speed, bpm, restart));
}

} // namespace xm
