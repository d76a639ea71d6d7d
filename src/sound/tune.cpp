#include "sound/tune.h"

#include "sound/module_file.h"

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>

namespace {

// Rendering goes in pieces of this many frames so that the loop count sees
// every return to the restart position. Changing it changes the last bits
// of some samples, and so the offline renderers' files.
constexpr size_t kPieceFrames = 256;

// The decoder's tick at `tempo`: 2.5 s / tempo as classic tracker tempo has
// it, in whole frames with the fraction dropped (the decoder carries none).
uint64_t tickFrames(int32_t tempo)
{
    return 5 * uint64_t(Tune::kRate) / (2 * uint64_t(std::max(1, tempo)));
}

int16_t toInt16(float sample)
{
    if (std::isnan(sample))
        return 0;
    return int16_t(std::clamp(sample * 32768.0f, -32768.0f, 32767.0f));
}

} // namespace

Tune::Tune() = default;
Tune::~Tune() = default;

bool Tune::open(const std::string &path)
{
    std::vector<uint8_t> bytes;
    decoder.reset();
    errorText = readModuleFile(path, bytes);
    if (!errorText.empty())
        return false;
    return openBytes(path, std::move(bytes));
}

bool Tune::openBytes(const std::string &name, std::vector<uint8_t> bytes)
{
    decoder.reset();
    fileBytes.clear();
    current = {};
    rendered = 0;
    nextTick = 0;
    searchFrom = searchTo = 0;
    finished = false;
    pastEnd = false;
    errorText = xmStructureProblem(bytes.data(), bytes.size());
    if (!errorText.empty()) {
        errorText = name + ": " + errorText;
        return false;
    }
    // The decoder's own log would go to the terminal; its warnings are of no
    // use to the audience.
    std::ostringstream log;
    try {
        decoder = std::make_unique<openmpt::module>(bytes, log);
        fileName = name;
    } catch (const std::bad_alloc &) {
        decoder.reset();
        errorText = name + ": not enough memory to load it";
        return false;
    } catch (const std::exception &e) {
        decoder.reset();
        errorText = name + ": damaged or unsupported XM file (the decoder says: " + e.what() + ")";
        return false;
    }
    fileBytes = std::move(bytes);
    setLooping(false);
    updatePosition();
    return true;
}

bool Tune::rewind(bool loop)
{
    if (!decoder)
        return false;
    if (!openBytes(fileName, std::move(fileBytes)))
        return false;
    setLooping(loop);
    return true;
}

double Tune::orderStartSeconds(uint32_t order) const
{
    if (!decoder || order >= uint32_t(std::max(0, decoder->get_num_orders())))
        return -1.0;
    // A second decoder of the same bytes, so that seeking leaves the song
    // being rendered where it is.
    std::ostringstream log;
    try {
        openmpt::module probe(fileBytes, log);
        return probe.set_position_order_row(int32_t(order), 0);
    } catch (const std::exception &) {
        return -1.0;
    }
}

void Tune::setLooping(bool loop)
{
    looping = loop;
    if (decoder)
        decoder->set_repeat_count(loop ? -1 : 0);
}

size_t Tune::renderPiece(float *stereo, size_t frames)
{
    size_t got = 0;
    if (decoder && !finished) {
        try {
            got = decoder->read_interleaved_stereo(kRate, frames, stereo);
            finished = got < frames;
        } catch (const std::exception &e) {
            // Called from the player's thread too, where an exception would
            // end the program: the song ends here instead, with the cause kept.
            got = 0;
            finished = true;
            errorText = fileName + ": the decoder failed while playing (" + e.what() + ")";
        }
        updatePosition();
    }
    std::fill(stereo + 2 * got, stereo + 2 * frames, 0.0f);
    rendered += frames;
    return got;
}

size_t Tune::render(float *stereo, size_t frames)
{
    size_t song = 0;
    for (size_t done = 0; done < frames;) {
        size_t piece = std::min(kPieceFrames, frames - done);
        song += renderPiece(stereo + 2 * done, piece);
        done += piece;
    }
    return song;
}

size_t Tune::render(int16_t *stereo, size_t frames)
{
    scratch.resize(2 * kPieceFrames);
    size_t song = 0;
    for (size_t done = 0; done < frames;) {
        size_t piece = std::min(kPieceFrames, frames - done);
        song += renderPiece(scratch.data(), piece);
        for (size_t i = 0; i < 2 * piece; ++i)
            stereo[2 * done + i] = toInt16(scratch[i]);
        done += piece;
    }
    return song;
}

size_t Tune::timedPiece(size_t limit)
{
    // render() pieces cross ticks unseen; after one, the next frame stands in.
    nextTick = std::max(nextTick, rendered);
    if (rendered == nextTick || (rendered >= searchFrom && rendered < searchTo))
        return 1;
    uint64_t end = rendered < searchFrom ? std::min(nextTick, searchFrom) : nextTick;
    return size_t(std::min<uint64_t>({limit, kTimedPieceFrames, end - rendered}));
}

void Tune::followTicks(size_t piece, bool changed)
{
    const uint64_t last = rendered - 1;
    const uint64_t tick = tickFrames(decoder ? decoder->get_current_tempo() : 0);
    if (piece == 1 && (last == nextTick || changed)) {
        // A tick begins on this frame, the one due or one a change shows;
        // its tempo is now in force. Only a change proves the ticks found.
        nextTick = last + tick;
        if (changed)
            searchTo = 0;
    } else if (changed) {
        // The tick began somewhere in this piece: one row on, the next row
        // begins somewhere in the same span.
        const uint64_t row = tick * uint64_t(std::max(1, decoder ? decoder->get_current_speed() : 1));
        searchFrom = rendered - piece + row;
        searchTo = rendered + row;
    }
}

void Tune::updatePosition()
{
    if (pastEnd)
        return;
    TunePosition now;
    now.order = uint32_t(std::max(0, decoder->get_current_order()));
    now.pattern = uint32_t(std::max(0, decoder->get_current_pattern()));
    now.row = uint32_t(std::max(0, decoder->get_current_row()));
    bool wentBack = now.order < current.order;
    // An unlooped song that goes back has ended: the decoder lets the last
    // notes fade out while it already reports the restart position.
    if (wentBack && !looping) {
        pastEnd = true;
        return;
    }
    now.loops = current.loops + (wentBack ? 1 : 0);
    current = now;
}
