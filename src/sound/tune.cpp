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
// every return to the restart position; the samples do not depend on it.
constexpr size_t kPieceFrames = 256;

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
    module_.reset();
    error_ = readModuleFile(path, bytes);
    if (!error_.empty())
        return false;
    return openBytes(path, std::move(bytes));
}

bool Tune::openBytes(const std::string &name, std::vector<uint8_t> bytes)
{
    module_.reset();
    bytes_.clear();
    position_ = {};
    frames_ = 0;
    ended_ = false;
    pastEnd_ = false;
    error_ = xmStructureProblem(bytes.data(), bytes.size());
    if (!error_.empty()) {
        error_ = name + ": " + error_;
        return false;
    }
    // The decoder's own log would go to the terminal; its warnings are of no
    // use to the audience.
    std::ostringstream log;
    try {
        module_ = std::make_unique<openmpt::module>(bytes, log);
        name_ = name;
    } catch (const std::bad_alloc &) {
        module_.reset();
        error_ = name + ": not enough memory to load it";
        return false;
    } catch (const std::exception &e) {
        module_.reset();
        error_ = name + ": damaged or unsupported XM file (the decoder says: " + e.what() + ")";
        return false;
    }
    bytes_ = std::move(bytes);
    setLooping(false);
    updatePosition();
    return true;
}

bool Tune::rewind(bool loop)
{
    if (!module_)
        return false;
    if (!openBytes(name_, std::move(bytes_)))
        return false;
    setLooping(loop);
    return true;
}

double Tune::orderStartSeconds(uint32_t order) const
{
    if (!module_ || order >= uint32_t(std::max(0, module_->get_num_orders())))
        return -1.0;
    // A second decoder of the same bytes, so that seeking leaves the song
    // being rendered where it is.
    std::ostringstream log;
    try {
        openmpt::module probe(bytes_, log);
        return probe.set_position_order_row(int32_t(order), 0);
    } catch (const std::exception &) {
        return -1.0;
    }
}

void Tune::setLooping(bool loop)
{
    looping_ = loop;
    if (module_)
        module_->set_repeat_count(loop ? -1 : 0);
}

size_t Tune::renderPiece(float *stereo, size_t frames)
{
    size_t got = 0;
    if (module_ && !ended_) {
        try {
            got = module_->read_interleaved_stereo(kRate, frames, stereo);
            ended_ = got < frames;
        } catch (const std::exception &e) {
            // Called from the player's thread too, where an exception would
            // end the program: the song ends here instead, with the cause kept.
            got = 0;
            ended_ = true;
            error_ = name_ + ": the decoder failed while playing (" + e.what() + ")";
        }
        updatePosition();
    }
    std::fill(stereo + 2 * got, stereo + 2 * frames, 0.0f);
    frames_ += frames;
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
    scratch_.resize(2 * kPieceFrames);
    size_t song = 0;
    for (size_t done = 0; done < frames;) {
        size_t piece = std::min(kPieceFrames, frames - done);
        song += renderPiece(scratch_.data(), piece);
        for (size_t i = 0; i < 2 * piece; ++i)
            stereo[2 * done + i] = toInt16(scratch_[i]);
        done += piece;
    }
    return song;
}

void Tune::updatePosition()
{
    if (pastEnd_)
        return;
    TunePosition now;
    now.order = uint32_t(std::max(0, module_->get_current_order()));
    now.pattern = uint32_t(std::max(0, module_->get_current_pattern()));
    now.row = uint32_t(std::max(0, module_->get_current_row()));
    bool wentBack = now.order < position_.order;
    // An unlooped song that goes back has ended: the decoder lets the last
    // notes fade out while it already reports the restart position.
    if (wentBack && !looping_) {
        pastEnd_ = true;
        return;
    }
    now.loops = position_.loops + (wentBack ? 1 : 0);
    position_ = now;
}
