#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sync_tune.h"
#include "xmwriter.h"

namespace {

// Loads bytes with libopenmpt, collecting whatever it logs.
struct Loaded {
    std::ostringstream log;
    openmpt::module mod;
    explicit Loaded(const std::vector<std::uint8_t> &bytes) : mod(bytes, log) {}
};

// The order that follows the last one when the song loops.
int orderAfterLast(openmpt::module &mod)
{
    mod.set_repeat_count(-1);
    const int last = mod.get_num_orders() - 1;
    mod.set_position_order_row(last, 0);
    std::vector<float> buf(2 * 512);
    for (int guard = 0; guard < 100000; ++guard) {
        mod.read_interleaved_stereo(8000, 512, buf.data());
        if (mod.get_current_order() != last)
            return mod.get_current_order();
    }
    return -1;
}

} // namespace

TEST(XmWriter, TestTuneLoadsWithItsShapeAndTiming)
{
    struct Case {
        int orders, rows, speed, bpm, restart;
    };
    const Case cases[] = {
        {70, 2, 3, 250, 0},  // a whole show in a few seconds
        {40, 4, 6, 125, 5},  // never passes position 40
        {2, 1, 1, 32, 0},
        {256, 256, 31, 255, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orders);
        Loaded l(xm::makeTestTune(c.orders, c.rows, c.speed, c.bpm, c.restart));
        EXPECT_EQ(l.log.str(), "");
        EXPECT_EQ(l.mod.get_num_orders(), c.orders);
        EXPECT_EQ(l.mod.get_num_channels(), 2);
        EXPECT_EQ(l.mod.get_num_instruments(), 1);
        EXPECT_EQ(l.mod.get_num_samples(), 1);
        EXPECT_EQ(l.mod.get_pattern_num_rows(l.mod.get_order_pattern(0)), c.rows);
        // One tick lasts 2.5 / BPM s; libopenmpt rounds it to whole output
        // samples, which is within 0.2 %.
        const double perOrder = c.rows * c.speed * 2.5 / c.bpm;
        for (int o = 0; o < c.orders; o += 7)
            EXPECT_NEAR(l.mod.set_position_order_row(o, 0), o * perOrder, 0.002 * o * perOrder + 1e-6)
                << "order " << o;
        EXPECT_NEAR(l.mod.get_duration_seconds(), c.orders * perOrder, 0.002 * c.orders * perOrder);
        EXPECT_EQ(orderAfterLast(l.mod), c.restart);
    }
}

// The sync test's tune: the part changes at the times its timing rests on,
// and no stretch of sound like another, so a recording places any window
// of it: every 5 ms window of its first 11 s differs from every other one
// that starts within a second of it.
TEST(XmWriter, SyncTuneReachesThePartChangesSoonWithNoSoundRepeated)
{
    // Each variant lengthens orders 11 and 29 by a 60 ms row more.
    for (int variant = 0; variant <= 4; ++variant) {
        Loaded v(xm::write(xm::syncTuneModule(variant)));
        EXPECT_EQ(v.log.str(), "");
        EXPECT_EQ(v.mod.get_num_orders(), 62);
        for (const auto &[order, seconds] :
             std::vector<std::pair<int, double>>{{11, 3.96}, {29, 7.2 + 0.06 * variant}, {45, 10.08 + 0.12 * variant}})
            EXPECT_NEAR(v.mod.set_position_order_row(order, 0), seconds, 0.01) << "variant " << variant << ", order " << order;
    }
    EXPECT_THROW(xm::syncTuneModule(5), std::invalid_argument);

    Loaded l(xm::write(xm::syncTuneModule()));

    constexpr int kRate = 48000, kWindow = 240;
    l.mod.set_position_order_row(0, 0);
    std::vector<float> sound(2 * 11 * kRate);
    l.mod.read_interleaved_stereo(kRate, sound.size() / 2, sound.data());
    double quietest = 1e9;
    for (size_t a = 0; a + kRate + kWindow < sound.size() / 2; a += 997) {
        double power = 0;
        for (int i = 0; i < 2 * kWindow; ++i)
            power += double(sound[2 * a + i]) * sound[2 * a + i];
        quietest = std::min(quietest, power / (2 * kWindow));
        for (size_t b = a + 1; b < a + kRate; b += 61) {
            double diff = 0;
            for (int i = 0; i < 2 * kWindow; ++i) {
                const double d = double(sound[2 * a + i]) - sound[2 * b + i];
                diff += d * d;
            }
            ASSERT_GT(diff / (2 * kWindow), 1e-4) << "frames " << a << " and " << b << " sound alike";
        }
    }
    EXPECT_GT(quietest, 1e-3) << "loud enough everywhere to be told from silence";
}

TEST(XmWriter, PatternCellsAndSongSettingsRoundTrip)
{
    xm::Module m = xm::testTuneModule(3, 8, 5, 140, 1);
    m.channels = 4;
    for (xm::Pattern &p : m.patterns)
        p = xm::Pattern(8, 4);
    // Every combination of present and absent fields exercises the packing.
    m.patterns[1].at(0, 0) = {xm::note(4, 0), 1, xm::volume(40), xm::fx::SetPanning, 0x20};
    m.patterns[1].at(1, 3) = {0, 0, 0, xm::fx::VolSlide, 0x0F};
    m.patterns[1].at(2, 2) = {xm::kKeyOff, 0, 0, 0, 0};
    m.patterns[1].at(7, 1) = {xm::note(2, 7), 1, 0, 0, 0};
    m.patterns[2].at(3, 0) = {0, 0, xm::volume(64), 0, 0};

    Loaded l(xm::write(m));
    EXPECT_EQ(l.log.str(), "");
    EXPECT_EQ(l.mod.get_num_channels(), 4);
    EXPECT_EQ(l.mod.get_current_speed(), 5);
    EXPECT_EQ(l.mod.get_current_tempo(), 140);

    // Note (libopenmpt counts XM notes 12 up, key off as 255), instrument,
    // volume, effect letter and parameter of one cell as libopenmpt reads it.
    auto cell = [&](int pat, int row, int ch) {
        auto num = [&](int cmd) { return int(l.mod.get_pattern_row_channel_command(pat, row, ch, cmd)); };
        std::ostringstream s;
        s << num(openmpt::module::command_note) << ' ' << num(openmpt::module::command_instrument) << ' '
          << num(openmpt::module::command_volume) << ' '
          << l.mod.format_pattern_row_channel_command(pat, row, ch, openmpt::module::command_effect)
          << num(openmpt::module::command_parameter);
        return s.str();
    };
    EXPECT_EQ(cell(1, 0, 0), "61 1 40 832");
    EXPECT_EQ(cell(1, 1, 3), "0 0 0 A15");
    EXPECT_EQ(cell(1, 2, 2), "255 0 0 .0");
    EXPECT_EQ(cell(1, 7, 1), "44 1 0 .0");
    EXPECT_EQ(cell(2, 3, 0), "0 0 64 .0");
    EXPECT_EQ(cell(0, 0, 0), "0 0 0 .0");
    EXPECT_EQ(orderAfterLast(l.mod), 1);
}

TEST(XmWriter, EnvelopesAndLoopsLoadCleanly)
{
    xm::Module m = xm::testTuneModule(2, 16, 6, 125);
    xm::Instrument &ins = m.instruments[0];
    ins.volumeEnvelope.points = {{0, 64}, {10, 40}, {40, 0}};
    ins.volumeEnvelope.sustain = 1;
    ins.panningEnvelope.points = {{0, 0}, {20, 64}, {40, 0}};
    ins.panningEnvelope.loopStart = 0;
    ins.panningEnvelope.loopEnd = 2;
    ins.fadeout = 512;
    ins.sample.loop = xm::Loop::PingPong;
    ins.sample.loopStart = 100;
    ins.sample.loopLength = 3996;
    // A long pattern so the song is still playing when the fade-out ends.
    const xm::Cell start = m.patterns[1].at(0, 0);
    m.patterns[1] = xm::Pattern(48, m.channels);
    m.patterns[1].at(0, 0) = start;
    m.patterns[1].at(8, 0).note = xm::kKeyOff;

    Loaded l(xm::write(m));
    EXPECT_EQ(l.log.str(), "");
    // The sample alone lasts 0.12 s; looped and sustained it sounds until
    // the key off at row 8 (0.96 s), then fades out within 64 ticks.
    l.mod.set_position_order_row(1, 0);
    auto peakOver = [&](double seconds) {
        std::vector<float> buf(2 * static_cast<std::size_t>(seconds * 8000));
        EXPECT_EQ(l.mod.read_interleaved_stereo(8000, buf.size() / 2, buf.data()), buf.size() / 2);
        float peak = 0;
        for (float v : buf)
            peak = std::max(peak, std::abs(v));
        return peak;
    };
    peakOver(0.5);
    EXPECT_GT(peakOver(0.4), 0.01f);
    peakOver(1.5);
    EXPECT_LT(peakOver(0.5), 1e-4f);
}

TEST(XmWriter, RejectsWhatTheFormatCannotHold)
{
    struct Case {
        const char *what;
        void (*spoil)(xm::Module &);
    };
    const Case cases[] = {
        {"restart past the end", [](xm::Module &m) { m.restartPosition = 2; }},
        {"order to a missing pattern", [](xm::Module &m) { m.orders[0] = 9; }},
        {"33 channels", [](xm::Module &m) { m.channels = 33; }},
        {"no orders", [](xm::Module &m) { m.orders.clear(); }},
        {"note above key off", [](xm::Module &m) { m.patterns[0].at(0, 0).note = 98; }},
        {"missing instrument", [](xm::Module &m) { m.patterns[0].at(0, 1).instrument = 2; }},
        {"257 rows", [](xm::Module &m) { m.patterns[0] = xm::Pattern(257, 2); }},
        {"loop past the end", [](xm::Module &m) {
             m.instruments[0].sample.loop = xm::Loop::Forward;
             m.instruments[0].sample.loopStart = 4000;
             m.instruments[0].sample.loopLength = 200;
         }},
        {"13 envelope points", [](xm::Module &m) {
             for (int i = 0; i < 13; ++i)
                 m.instruments[0].volumeEnvelope.points.push_back({static_cast<std::uint16_t>(i), 10});
         }},
        {"falling envelope ticks", [](xm::Module &m) {
             m.instruments[0].volumeEnvelope.points = {{5, 10}, {5, 20}};
         }},
    };
    for (const Case &c : cases) {
        xm::Module m = xm::testTuneModule(2, 4, 6, 125);
        EXPECT_NO_THROW(xm::write(m));
        c.spoil(m);
        EXPECT_THROW(xm::write(m), std::invalid_argument) << c.what;
    }
}
