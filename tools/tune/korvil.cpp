/*
 * Builds a complete tracker module in memory from a compact, bar-by-bar description of a song.
 * Section functions return bars, each naming a chord, a set of layers and optional melody lines,
 * and tune() joins them into one list. An Arranger then walks that list in order and writes notes
 * into a single grid of rows by channels, carrying held pad and lead notes from bar to bar. Echo
 * channels are derived from the finished grid, which is last of all sliced into patterns, with
 * equal slices stored once.
 */
#include "korvil.h"

#include <array>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "synth.h"

namespace korvil {
namespace {

// Four rows make a beat, so the step tests below use s % 4 for the place within a beat.
constexpr int kStepsPerBar = 16; // one row is a sixteenth note

enum Channel { Kick, Clap, Hat, Bass, Pad1, Pad2, Pad3, Lead, LeadEcho, Arp, ArpEcho, Bell, Crash, Sweep, kChannels };
// Numbering starts at 1 because an instrument of 0 in an XM cell means none. The order has to
// match the list built by instruments().
enum Instrument { iKick = 1, iClap, iClosedHat, iOpenHat, iCrash, iBass, iPad, iLead, iPluck, iBell, iSweep };

// Where each channel sits in the stereo image; 0x80 is the centre. Stamped
// on every note with an 8xx effect, because a note with an instrument
// resets the panning to the sample's own.
constexpr std::array<std::uint8_t, kChannels> kPan = {0x80, 0x78, 0xA8, 0x80, 0x48, 0x80, 0xB8,
                                                       0x70, 0xC0, 0x50, 0xB0, 0x98, 0x88, 0x60};

enum Semitone { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };
constexpr std::uint8_t n(Semitone s, int octave) { return xm::note(octave, s); }

// Notes are stored as ready XM note numbers, one per semitone, so adding 12 to one raises it an
// octave. The arp tones run from low to high, which the index tables in arp() and the bell call in
// bar() build on.
struct Chord {
    std::uint8_t bass;
    std::uint8_t pad[3]; // low, middle, high voice; voiced to move little
    std::uint8_t arp[4];
};
const Chord Am{n(A, 1), {n(E, 4), n(A, 4), n(C, 5)}, {n(A, 4), n(C, 5), n(E, 5), n(A, 5)}};
const Chord Fmaj{n(F, 1), {n(F, 4), n(A, 4), n(C, 5)}, {n(A, 4), n(C, 5), n(F, 5), n(A, 5)}};
const Chord Cmaj{n(C, 2), {n(E, 4), n(G, 4), n(C, 5)}, {n(G, 4), n(C, 5), n(E, 5), n(G, 5)}};
const Chord Gmaj{n(G, 1), {n(D, 4), n(G, 4), n(B, 4)}, {n(G, 4), n(B, 4), n(D, 5), n(G, 5)}};
const Chord Em{n(E, 1), {n(E, 4), n(G, 4), n(B, 4)}, {n(G, 4), n(B, 4), n(E, 5), n(G, 5)}};
const Chord Dm{n(D, 2), {n(D, 4), n(F, 4), n(A, 4)}, {n(A, 4), n(D, 5), n(F, 5), n(A, 5)}};
const Chord Emaj{n(E, 1), {n(E, 4), n(Gs, 4), n(B, 4)}, {n(Gs, 4), n(B, 4), n(E, 5), n(Gs, 5)}};

// What plays in a bar.
enum Layer : unsigned {
    KickBeat = 1u << 0,  // four to the floor
    ClapBeat = 1u << 1,  // on two and four
    Hats8 = 1u << 2,     // closed hat on the off-beat eighths
    Hats16 = 1u << 3,    // closed hat on every sixteenth
    OpenHats = 1u << 4,  // open hat on the off-beats
    // The bass layers exclude one another: when several are set, bass() takes BassOff first, then
    // BassRoll, then BassLong.
    BassOff = 1u << 5,   // bass on the off-beat eighths
    BassRoll = 1u << 6,  // rolling sixteenths between the kicks
    BassLong = 1u << 7,  // one held note
    PadChord = 1u << 8,
    Arp8 = 1u << 9,
    // Takes precedence over Arp8 when both are set, as happens in the intro from bar 8 on.
    Arp16 = 1u << 10,
    CrashHit = 1u << 11, // cymbal on the first beat
    Riser = 1u << 12,    // noise sweep over this bar and the next
    BellCall = 1u << 13, // the bell climbs the chord
    PadGate = 1u << 14,  // the pad chopped into sixteenths
};
constexpr unsigned Full = KickBeat | ClapBeat | Hats16 | OpenHats | BassRoll | PadChord | Arp16;

// A percussion figure laid over the bar's normal drums, replacing whatever they wrote in the same
// cells.
enum class Fill { None, Flam, Roll, Build8, Build16, Stop };

// One bar of the song. The chord must be set, since the bass reads it without a test. A null lead
// ends a lead note still sounding from before, while a null bell leaves the last bell note to
// ring.
struct Bar {
    const Chord *chord;
    unsigned layers;
    const char *lead = nullptr; // 16 steps: note ("C#5"), "--" hold, "==" release
    const char *bell = nullptr;
    Fill fill = Fill::None;
    int arpVolume = 20;
    int leadVolume = 54;
};

// ---- the melodies -------------------------------------------------------

// The theme, over Am F C G Am F C G and its answer over Am F C G Am F G E.
const char *const themeA[8] = {
    "A4 -- -- C5 -- -- E5 -- D5 -- C5 -- D5 -- E5 --",
    "C5 -- -- -- -- -- A4 -- -- -- -- -- G4 -- A4 --",
    "G4 -- -- C5 -- -- E5 -- D5 -- C5 -- D5 -- E5 --",
    "D5 -- -- -- -- -- B4 -- -- -- G4 -- -- -- -- --",
    "A4 -- -- C5 -- -- E5 -- D5 -- C5 -- D5 -- E5 --",
    "F5 -- -- E5 -- -- C5 -- -- -- A4 -- C5 -- -- --",
    "E5 -- -- D5 -- -- C5 -- -- -- G4 -- -- -- C5 --",
    "D5 -- -- -- -- -- B4 -- -- -- -- -- == -- -- --",
};
const char *const themeB[8] = {
    "E5 -- -- D5 -- -- C5 -- B4 -- C5 -- -- -- A4 --",
    "A4 -- -- C5 -- -- F5 -- E5 -- C5 -- -- -- -- --",
    "E5 -- -- -- -- -- G5 -- -- -- E5 -- D5 -- C5 --",
    "D5 -- -- -- -- -- -- -- B4 -- -- -- D5 -- -- --",
    "A4 -- -- C5 -- -- E5 -- D5 -- C5 -- D5 -- E5 --",
    "F5 -- -- E5 -- -- C5 -- -- -- A4 -- C5 -- -- --",
    "D5 -- -- B4 -- -- D5 -- G5 -- -- -- F5 -- D5 --",
    "B4 -- -- -- -- -- G#4 -- -- -- -- -- E4 -- G#4 --",
};
// The bridge, over F G Em Am Dm F G E.
const char *const bridge[8] = {
    "C5 -- -- -- A4 -- C5 -- F5 -- -- -- E5 -- C5 --",
    "D5 -- -- -- B4 -- D5 -- G5 -- -- -- F5 -- D5 --",
    "E5 -- -- -- B4 -- E5 -- G5 -- -- -- E5 -- B4 --",
    "C5 -- -- -- -- -- A4 -- -- -- -- -- -- -- -- --",
    "D5 -- -- F5 -- -- A5 -- G5 -- F5 -- E5 -- D5 --",
    "C5 -- -- -- A4 -- C5 -- F5 -- -- -- A5 -- -- --",
    "G5 -- -- -- -- -- F5 -- -- -- D5 -- -- -- B4 --",
    "G#4 -- -- -- -- -- -- -- == -- -- -- -- -- -- --",
};
// Long notes for the breakdown, over F G Em Am Dm Em F G.
const char *const breakdown[8] = {
    "A4 -- -- -- -- -- -- -- C5 -- -- -- -- -- -- --",
    "B4 -- -- -- -- -- -- -- D5 -- -- -- -- -- -- --",
    "E5 -- -- -- -- -- -- -- -- -- -- -- D5 -- B4 --",
    "C5 -- -- -- -- -- -- -- A4 -- -- -- -- -- -- --",
    "F5 -- -- -- -- -- -- -- E5 -- -- -- D5 -- -- --",
    "E5 -- -- -- -- -- -- -- B4 -- -- -- G4 -- -- --",
    "A4 -- -- -- C5 -- -- -- F5 -- -- -- E5 -- -- --",
    "D5 -- -- -- -- -- -- -- -- -- -- -- == -- -- --",
};
// The bell's call in the intro, one line per chord of Am F C G.
const char *const bellCall[4] = {
    "E5 -- -- A5 -- -- C6 -- -- -- -- -- -- -- -- --",
    "C6 -- -- -- -- -- A5 -- -- -- -- -- F5 -- -- --",
    "E5 -- -- G5 -- -- C6 -- -- -- -- -- -- -- -- --",
    "D6 -- -- -- -- -- B5 -- -- -- -- -- G5 -- -- --",
};
// The theme an octave up on the bell (breakdown and last chorus).
const char *const bellTheme[8] = {
    "A5 -- -- C6 -- -- E6 -- D6 -- C6 -- D6 -- E6 --",
    "C6 -- -- -- -- -- A5 -- -- -- -- -- G5 -- A5 --",
    "G5 -- -- C6 -- -- E6 -- D6 -- C6 -- D6 -- E6 --",
    "D6 -- -- -- -- -- B5 -- -- -- G5 -- -- -- -- --",
    "A5 -- -- C6 -- -- E6 -- D6 -- C6 -- D6 -- E6 --",
    "F6 -- -- E6 -- -- C6 -- -- -- A5 -- C6 -- -- --",
    "E6 -- -- D6 -- -- C6 -- -- -- G5 -- -- -- C6 --",
    "D6 -- -- -- -- -- B5 -- -- -- -- -- -- -- -- --",
};
// The two-bar build-up that closes both the intro and the breakdown, the first line over F and the
// second over E.
const char *const rising[2] = {
    "A4 -- C5 -- E5 -- A5 -- C5 -- E5 -- A5 -- C6 --",
    "B4 -- -- -- -- -- -- -- G#4 -- -- -- -- -- -- --",
};
const char *const finalNote = "A4 -- -- -- -- -- -- -- -- -- -- -- -- -- -- --";
// Starts with holds, so it only works straight after finalNote: the lead rings on until the
// key-off at step 12.
const char *const finalHold = "-- -- -- -- -- -- -- -- -- -- -- -- == -- -- --";

// The chord tables run parallel to the melody tables, so entry i here must fit line i there.
const Chord *const themeChordsA[8] = {&Am, &Fmaj, &Cmaj, &Gmaj, &Am, &Fmaj, &Cmaj, &Gmaj};
const Chord *const themeChordsB[8] = {&Am, &Fmaj, &Cmaj, &Gmaj, &Am, &Fmaj, &Gmaj, &Emaj};
const Chord *const bridgeChords[8] = {&Fmaj, &Gmaj, &Em, &Am, &Dm, &Fmaj, &Gmaj, &Emaj};
const Chord *const breakdownChords[8] = {&Fmaj, &Gmaj, &Em, &Am, &Dm, &Em, &Fmaj, &Gmaj};
// The same chords as the first half of themeChordsA, which is why themeA[0] to themeA[3] can also
// be played over it.
const Chord *const cycle[4] = {&Am, &Fmaj, &Cmaj, &Gmaj};

// ---- the arrangement ----------------------------------------------------

struct Section {
    std::vector<Bar> bars;
    // Must add up to the number of bars, or tune() throws.
    std::vector<int> barsPerOrder; // how the section is cut into patterns
};

// Layers pile up as b passes 4, 8 and 16, each test adding to what the earlier ones set. Twenty
// looped bars and the two of the build-up make 22, cut into eleven patterns of two.
Section intro()
{
    Section s;
    for (int b = 0; b < 20; ++b) {
        Bar bar{cycle[b % 4], PadChord};
        bar.bell = bellCall[b % 4];
        if (b >= 4) {
            bar.layers |= Arp8 | Hats8;
            // Fades the arpeggio in, from 14 in bar 4 to 17 in bar 7, before the full 20 from bar
            // 8.
            bar.arpVolume = 10 + b;
        }
        if (b >= 8) {
            // The eighth hats give way to sixteenths here. Arp8 may stay set because arp() looks
            // at Arp16 first.
            bar.layers = (bar.layers & ~Hats8) | KickBeat | Hats16 | BassOff | Arp16;
            bar.arpVolume = 20;
        }
        if (b >= 16) {
            bar.layers |= ClapBeat | OpenHats;
            bar.lead = themeA[b - 16];
            bar.bell = nullptr;
            bar.leadVolume = 46;
        }
        if (b == 7 || b == 15)
            bar.fill = Fill::Flam;
        s.bars.push_back(bar);
    }
    // The riser fills this bar and the next, and its release falls on the first row of the
    // following section. It therefore has to start exactly two bars before the drop.
    s.bars.push_back({&Fmaj, KickBeat | Hats16 | OpenHats | BassOff | PadChord | Arp16 | Riser, rising[0], nullptr,
                      Fill::Build8});
    s.bars.push_back({&Emaj, Hats16 | PadChord | Arp16, rising[1], nullptr, Fill::Build16});
    s.barsPerOrder.assign(11, 2);
    return s;
}

// Sixteen bars of theme, the second half with the answer and its own chords, then eight of bridge.
// The cuts are six of two bars and twelve of one, 24 in all.
Section chorus()
{
    Section s;
    for (int b = 0; b < 16; ++b) {
        Bar bar{b < 8 ? themeChordsA[b] : themeChordsB[b - 8], Full, b < 8 ? themeA[b] : themeB[b - 8]};
        if (b % 8 == 0)
            bar.layers |= CrashHit;
        if (b == 7)
            bar.fill = Fill::Flam;
        s.bars.push_back(bar);
    }
    for (int b = 0; b < 8; ++b) {
        // The bridge trades the open hats for a chopped pad and keeps the rest of the full beat.
        Bar bar{bridgeChords[b], (Full & ~OpenHats) | PadGate, bridge[b]};
        if (b % 2 == 0)
            bar.layers |= BellCall;
        if (b == 0)
            bar.layers |= CrashHit;
        if (b == 3)
            bar.fill = Fill::Flam;
        // Starting in bar 6 of 8 makes the sweep stop on the breakdown's opening cymbal.
        if (b == 6)
            bar.layers |= Riser;
        if (b == 7)
            bar.fill = Fill::Roll;
        s.bars.push_back(bar);
    }
    s.barsPerOrder = {2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    return s;
}

// Falls back to pad, held bass and long lead notes, then hands the theme to the bell, then brings
// back the kick for four bars before the same build-up as in the intro. That is 8, 8, 4 and 2
// bars, or 22.
Section breakdownSection()
{
    Section s;
    for (int b = 0; b < 8; ++b) {
        Bar bar{breakdownChords[b], PadChord | BassLong | (b == 0 ? CrashHit : 0u), breakdown[b]};
        bar.leadVolume = 50;
        if (b >= 4)
            bar.layers |= Arp8, bar.arpVolume = 14;
        s.bars.push_back(bar);
    }
    for (int b = 0; b < 8; ++b) {
        // With no lead line the bell carries the tune alone.
        Bar bar{themeChordsA[b], PadChord | BassOff | Hats16 | Arp16, nullptr, bellTheme[b]};
        bar.arpVolume = 18;
        if (b >= 4)
            bar.layers |= OpenHats;
        if (b == 7)
            bar.fill = Fill::Flam;
        s.bars.push_back(bar);
    }
    for (int b = 0; b < 4; ++b) {
        Bar bar{cycle[b], KickBeat | Hats16 | BassRoll | PadChord | Arp16 | (b >= 2 ? ClapBeat : 0u), themeA[b]};
        bar.leadVolume = 48;
        s.bars.push_back(bar);
    }
    s.bars.push_back({&Fmaj, KickBeat | Hats16 | BassRoll | PadChord | Arp16 | Riser, rising[0], nullptr, Fill::Build8});
    s.bars.push_back({&Emaj, Hats16 | PadChord | Arp16, rising[1], nullptr, Fill::Build16});
    s.barsPerOrder = {2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1};
    return s;
}

// Both theme halves return with the bell doubling the lead, followed by six more bars and a
// two-bar close, 24 bars together.
Section finale()
{
    Section s;
    for (int b = 0; b < 16; ++b) {
        Bar bar{b < 8 ? themeChordsA[b] : themeChordsB[b - 8], Full, b < 8 ? themeA[b] : themeB[b - 8],
                bellTheme[b % 8]};
        bar.leadVolume = 58;
        if (b >= 8)
            bar.layers |= PadGate;
        if (b % 8 == 0)
            bar.layers |= CrashHit;
        if (b == 7)
            bar.fill = Fill::Roll;
        s.bars.push_back(bar);
    }
    for (int b = 0; b < 4; ++b)
        s.bars.push_back({cycle[b], (Full & ~Arp16) | Arp8, themeA[b]});
    s.bars.push_back({&Fmaj, Full, bridge[5]});
    s.bars.push_back({&Gmaj, Full, bridge[6], nullptr, Fill::Roll});
    // The close: one last chord, held and let go.
    s.bars.push_back({&Am, PadChord | BassLong | CrashHit, finalNote, "A5 -- -- -- -- -- -- -- -- -- -- -- -- -- -- --",
                      Fill::Stop});
    // The chord is the same as in the bar before, so the pad is not struck again but simply
    // carries on. Having no PadChord, the first bar of link() is what releases it.
    s.bars.push_back({&Am, PadChord, finalHold, "E5 -- -- -- -- -- -- -- -- -- -- -- -- -- -- --"});
    s.barsPerOrder = {2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 2};
    return s;
}

// Back to the start: a quiet arpeggio and hats that lead into the intro.
Section link()
{
    Section s;
    Bar first{&Am, Arp8 | Hats8};
    first.arpVolume = 14;
    Bar second{&Gmaj, Arp8 | Hats16};
    second.arpVolume = 18;
    s.bars = {first, second};
    s.barsPerOrder = {1, 1};
    return s;
}

// ---- turning bars into rows ---------------------------------------------

std::vector<std::uint8_t> parseLine(const char *line)
{
    std::vector<std::uint8_t> steps;
    std::istringstream in(line);
    std::string t;
    while (in >> t) {
        if (t == "--") {
            steps.push_back(xm::kNoNote);
        } else if (t == "==") {
            steps.push_back(xm::kKeyOff);
        } else {
            // The position of a letter in this string is its semitone, with blanks standing for
            // the sharps. For "G#4" the G is found at 7, the sharp makes it 8, and the last
            // character gives octave 4.
            static const std::string names = "C D EF G A B";
            const std::size_t semitone = names.find(t[0]);
            const bool sharp = t.size() == 3 && t[1] == '#';
            if (semitone == std::string::npos || t.size() != (sharp ? 3u : 2u))
                throw std::logic_error("bad note " + t);
            steps.push_back(xm::note(t.back() - '0', static_cast<int>(semitone) + (sharp ? 1 : 0)));
        }
    }
    if (steps.size() != kStepsPerBar)
        throw std::logic_error(std::string("a melody bar needs 16 steps: ") + line);
    return steps;
}

// The whole song as one grid, row after row with all channels side by side. Later writes replace
// earlier ones, so the order in which the parts are written decides who wins a cell.
class Song {
public:
    explicit Song(int bars) : rows(bars * kStepsPerBar), grid(static_cast<std::size_t>(rows) * kChannels) {}

    // The checked access throws for a row past the end. play() and release() drop such rows
    // quietly, but code that uses at() or effect() has to test the row itself.
    xm::Cell &at(int row, int channel) { return grid.at(static_cast<std::size_t>(row) * kChannels + channel); }

    void play(int row, Channel ch, std::uint8_t note, Instrument ins, int vol)
    {
        if (row >= rows)
            return;
        // The whole cell is replaced, effect included, so an extra effect has to be set after the
        // note.
        at(row, ch) = {note, static_cast<std::uint8_t>(ins), xm::volume(vol), xm::fx::SetPanning, kPan[ch]};
    }
    void release(int row, Channel ch)
    {
        if (row < rows)
            at(row, ch) = {xm::kKeyOff, 0, 0, 0, 0};
    }
    // An XM cell holds one effect, so this takes the place of the panning that play() stamped
    // there.
    void effect(int row, Channel ch, std::uint8_t fx, std::uint8_t param)
    {
        at(row, ch).effect = fx;
        at(row, ch).param = param;
    }

    // A quieter copy of one channel, `delay` rows later, on another.
    void echo(Channel from, Channel to, int delay, int percent)
    {
        // Only notes and key-offs are copied; volume-only cells are passed over.
        for (int r = rows - 1 - delay; r >= 0; --r) {
            const xm::Cell src = at(r, from);
            if (src.note == xm::kKeyOff)
                release(r + delay, to);
            else if (src.note != xm::kNoNote)
                play(r + delay, to, src.note, static_cast<Instrument>(src.instrument),
                     (src.volume - 0x10) * percent / 100);
        }
    }

    int rows;
    std::vector<xm::Cell> grid;
};

// Bars must be handed over in song order without gaps, because padNote and leadSounding describe
// what is still sounding at the end of the bar before.
class Arranger {
public:
    explicit Arranger(Song &s) : song(s) {}

    // The pad has to be written before the gate, which looks for cells without a note. Of next,
    // only whether it is null matters: null marks the song's last bar.
    void bar(int index, const Bar &b, const Bar *next)
    {
        const int r0 = index * kStepsPerBar;
        drums(r0, b);
        bass(r0, b);
        pad(r0, b, next);
        if (b.layers & PadGate)
            gate(r0);
        arp(r0, b);
        melody(r0, b.lead, Lead, iLead, b.leadVolume);
        melody(r0, b.bell, Bell, iBell, 30);
        // Plays arp tones 1, 2 and 3 on steps 0, 3 and 6, the last an octave higher. Over F that
        // gives C5, F5 and A6.
        if (b.layers & BellCall)
            for (int i = 0; i < 3; ++i)
                song.play(r0 + 3 * i, Bell, b.chord->arp[i + 1] + (i == 2 ? 12 : 0), iBell, 28);
        if (b.layers & CrashHit)
            song.play(r0, Crash, n(C, 4), iCrash, 40);
        if (b.layers & Riser)
            riser(r0);
    }

private:
    void drums(int r0, const Bar &b)
    {
        // Indexed by the step within a beat: the off-beat eighth is loudest, the sixteenths around
        // it softest.
        static constexpr int hatVolume[4] = {16, 10, 28, 10};
        for (int s = 0; s < kStepsPerBar; ++s) {
            const int r = r0 + s;
            if ((b.layers & KickBeat) && s % 4 == 0)
                song.play(r, Kick, n(C, 4), iKick, 64);
            if ((b.layers & ClapBeat) && s % 8 == 4)
                song.play(r, Clap, n(C, 4), iClap, 60);
            // Open and closed hats share a channel, so only one can have the off-beat step, and a
            // closed hat on the next step cuts the open one short.
            if ((b.layers & OpenHats) && s % 4 == 2)
                song.play(r, Hat, n(C, 4), iOpenHat, 26);
            else if ((b.layers & Hats16) || ((b.layers & Hats8) && s % 4 == 2))
                song.play(r, Hat, n(C, 4), iClosedHat, hatVolume[s % 4]);
        }
        // Comes last so that the fill can overwrite the regular claps and kick.
        fill(r0, b.fill);
    }

    void fill(int r0, Fill f)
    {
        switch (f) {
        case Fill::None:
            break;
        case Fill::Flam:
            // Three claps on the last steps, rising through 24, 34 and 44.
            for (int s = 13; s < 16; ++s)
                song.play(r0 + s, Clap, n(C, 4), iClap, 24 + (s - 13) * 10);
            break;
        case Fill::Roll:
            // Claps through the second half of the bar, from 22 up to 57. The kick on the last
            // beat is cleared below to leave them room.
            for (int s = 8; s < 16; ++s)
                song.play(r0 + s, Clap, n(C, 4), iClap, 22 + (s - 8) * 5);
            song.at(r0 + 12, Kick) = {};
            break;
        case Fill::Build8:
            for (int s = 0; s < 16; s += 2)
                song.play(r0 + s, Clap, n(C, 4), iClap, 14 + s * 2);
            break;
        case Fill::Build16: // sixteenths, then thirty-seconds by retrigger
            for (int s = 0; s < 16; ++s)
                song.play(r0 + s, Clap, n(C, 4), iClap, 28 + s * 2);
            // Runs after the claps are placed, since play() would wipe the effect. 0x93 retriggers
            // every 3 ticks, which at 6 ticks a row gives two hits per row.
            for (int s = 12; s < 16; ++s)
                song.effect(r0 + s, Clap, xm::fx::Extended, 0x93);
            break;
        case Fill::Stop: // the close: one last kick under the final chord
            song.play(r0, Kick, n(C, 4), iKick, 64);
            break;
        }
    }

    void bass(int r0, const Bar &b)
    {
        const std::uint8_t root = b.chord->bass;
        if (b.layers & BassOff) {
            // Notes on steps 2, 6, 10 and 14, each let go two rows later. The last release lands
            // on the first row of the next bar, where that bar's own bass may overwrite it.
            for (int s = 2; s < 16; s += 4) {
                song.play(r0 + s, Bass, root, iBass, 40);
                song.release(r0 + s + 2, Bass);
            }
        } else if (b.layers & BassRoll) {
            // The release on each beat leaves the kick alone there. The three steps after it play
            // root, root and the octave, with the first accented: over Am that is A1, A1, A2 at
            // 42, 34, 34.
            for (int s = 0; s < 16; ++s) {
                if (s % 4 == 0)
                    song.release(r0 + s, Bass);
                else
                    song.play(r0 + s, Bass, s % 4 == 3 ? root + 12 : root, iBass, s % 4 == 1 ? 42 : 34);
            }
        } else if (b.layers & BassLong) {
            song.play(r0, Bass, root, iBass, 40);
            song.release(r0 + 14, Bass);
        }
    }

    void pad(int r0, const Bar &b, const Bar *next)
    {
        static constexpr Channel voices[3] = {Pad1, Pad2, Pad3};
        for (int v = 0; v < 3; ++v) {
            if (!(b.layers & PadChord)) {
                // Releases once, on entering a bar without the pad; clearing padNote keeps later
                // bars from repeating it.
                if (padNote[v] != xm::kNoNote)
                    song.release(r0, voices[v]);
                padNote[v] = xm::kNoNote;
                continue;
            }
            const std::uint8_t note = b.chord->pad[v];
            // From Am to F only the low voice moves, E4 to F4, so A4 and C5 sound through without
            // a new attack.
            if (note != padNote[v]) // a held note carries on into the next bar
                song.play(r0, voices[v], note, iPad, 22);
            padNote[v] = note;
            if (!next) { // the song's last bar lets the chord go
                song.release(r0 + 8, voices[v]);
                padNote[v] = xm::kNoNote;
            }
        }
    }

    // Volume-only cells on the held pad notes: loud and soft sixteenths.
    void gate(int r0)
    {
        // Step 15 is open, so a note held into an ungated bar is left at 24 and not at 7.
        static constexpr bool open[16] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1};
        // Step 0 is skipped, so a note struck there keeps the volume play() gave it. Notes and
        // key-offs inside the bar are left alone as well.
        for (Channel ch : {Pad1, Pad2, Pad3})
            for (int s = 1; s < kStepsPerBar; ++s)
                if (song.at(r0 + s, ch).note == xm::kNoNote)
                    song.at(r0 + s, ch).volume = xm::volume(open[s] ? 24 : 7);
    }

    void arp(int r0, const Bar &b)
    {
        // These are indexes into the chord's arp tones. In eighths Am gives A4, C5, E5, A5, E5,
        // C5, E5, A5.
        static constexpr int up[8] = {0, 1, 2, 3, 2, 1, 2, 3};
        static constexpr int rolling[16] = {0, 1, 2, 3, 1, 2, 3, 0, 2, 3, 0, 1, 3, 2, 1, 2};
        for (int s = 0; s < 16; ++s) {
            int tone = -1;
            if (b.layers & Arp16)
                tone = rolling[s];
            else if ((b.layers & Arp8) && s % 2 == 0)
                tone = up[s / 2];
            // The first step of each beat is accented: at volume 20 it plays at 20 and the others
            // at 16.
            if (tone >= 0)
                song.play(r0 + s, Arp, b.chord->arp[tone], iPluck, b.arpVolume - (s % 4 ? 4 : 0));
        }
    }

    void melody(int r0, const char *line, Channel ch, Instrument ins, int vol)
    {
        if (!line) {
            // Without this the last lead note would ring on through bars that have no melody. The
            // flag avoids a key-off when nothing sounds.
            if (ch == Lead && leadSounding)
                song.release(r0, ch);
            if (ch == Lead)
                leadSounding = false;
            return;
        }
        const std::vector<std::uint8_t> steps = parseLine(line);
        for (int s = 0; s < kStepsPerBar; ++s) {
            if (steps[s] == xm::kKeyOff) {
                // Key-offs are written for the lead only; on the bell a "==" has no effect and the
                // note rings on.
                if (ins == iLead)
                    song.release(r0 + s, ch);
                if (ch == Lead)
                    leadSounding = false;
            } else if (steps[s] != xm::kNoNote) {
                song.play(r0 + s, ch, steps[s], ins, vol);
                if (ch == Lead)
                    leadSounding = true;
            }
        }
    }

    // Looped noise, sliding up three octaves and swelling over two bars; the
    // release at the drop stops it dead (it has no envelope).
    void riser(int r0)
    {
        // Writes into the following bar before that bar is arranged. This holds because no other
        // layer uses the Sweep channel. The volume climbs from 4 to 35, one step a row.
        for (int s = 0; s < 2 * kStepsPerBar; ++s) {
            if (s == 0)
                song.play(r0, Sweep, n(C, 2), iSweep, 4);
            else if (r0 + s < song.rows)
                song.at(r0 + s, Sweep).volume = xm::volume(4 + s);
            // effect() does not test the row, so a sweep running past the song's end has to be
            // stopped here.
            if (r0 + s < song.rows)
                song.effect(r0 + s, Sweep, xm::fx::PortaUp, 0x05);
        }
        song.release(r0 + 2 * kStepsPerBar, Sweep);
    }

    Song &song;
    // The note each pad voice is holding at the end of the last bar written, or kNoNote when it is
    // silent.
    std::uint8_t padNote[3] = {xm::kNoNote, xm::kNoNote, xm::kNoNote};
    bool leadSounding = false;
};

std::vector<xm::Instrument> instruments()
{
    // In the order of the Instrument numbers.
    return {synth::kick(), synth::clap(), synth::closedHat(), synth::openHat(), synth::crash(), synth::bass(),
            synth::pad(),  synth::lead(), synth::pluck(),     synth::bell(),    synth::sweep()};
}

// Cuts the rows into patterns, one per order, sharing identical ones.
void cutPatterns(xm::Module &m, Song &song, const std::vector<int> &barsPerOrder)
{
    // Position in the song's grid, moving on by each pattern's length, so the patterns cover it
    // without gaps or overlaps.
    int row = 0;
    for (int bars : barsPerOrder) {
        xm::Pattern p(bars * kStepsPerBar, kChannels);
        for (int r = 0; r < p.rows; ++r)
            for (int c = 0; c < kChannels; ++c)
                p.at(r, c) = song.at(row + r, c);
        row += p.rows;
        std::size_t index = 0;
        // Looks for an earlier pattern with the same cells. Row counts are compared first, because
        // std::equal would otherwise read past the end of a shorter one. Ending at the size of the
        // list means no match was found.
        while (index < m.patterns.size() &&
               !(m.patterns[index].rows == p.rows &&
                 std::equal(p.cells.begin(), p.cells.end(), m.patterns[index].cells.begin(),
                            [](const xm::Cell &a, const xm::Cell &b) {
                                return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume &&
                                       a.effect == b.effect && a.param == b.param;
                            })))
            ++index;
        if (index == m.patterns.size())
            m.patterns.push_back(std::move(p));
        // Orders hold pattern numbers in one byte, so the count of distinct patterns has to stay
        // within 256.
        m.orders.push_back(static_cast<std::uint8_t>(index));
    }
}

} // namespace

xm::Module tune()
{
    const Section sections[] = {intro(), chorus(), breakdownSection(), finale(), link()};
    std::vector<Bar> bars;
    std::vector<int> barsPerOrder;
    for (const Section &s : sections) {
        // Checked per section, so that one section's miscount cannot be hidden by another's and
        // shift the later cuts.
        int cut = 0;
        for (int b : s.barsPerOrder)
            cut += b;
        if (cut != static_cast<int>(s.bars.size()))
            throw std::logic_error("a section's patterns do not add up to its bars");
        bars.insert(bars.end(), s.bars.begin(), s.bars.end());
        barsPerOrder.insert(barsPerOrder.end(), s.barsPerOrder.begin(), s.barsPerOrder.end());
    }

    Song song(static_cast<int>(bars.size()));
    Arranger arranger(song);
    // The pointers to the next bar stay valid because the list no longer grows at this point.
    for (std::size_t i = 0; i < bars.size(); ++i)
        arranger.bar(static_cast<int>(i), bars[i], i + 1 < bars.size() ? &bars[i + 1] : nullptr);
    // Echoes are taken once the bars are all written, since they copy finished notes and run
    // across bar lines. Three rows are a dotted eighth.
    song.echo(Lead, LeadEcho, 3, 45);
    song.echo(Arp, ArpEcho, 3, 40);

    xm::Module m;
    m.name = "korvil";
    m.channels = kChannels;
    // Six ticks a row and four rows a beat make the bpm value the real tempo: a tick lasts 2.5 /
    // 140 seconds, so a beat lasts 60 / 140.
    m.speed = 6;
    m.bpm = 140;
    m.restartPosition = 0;
    m.instruments = instruments();
    cutPatterns(m, song, barsPerOrder);
    return m;
}

} // namespace korvil
