#pragma once
// One XM tune rendered to 48 kHz stereo, sample-exact and repeatable: the
// same file rendered twice, in any split of calls, gives identical samples.
// Used by the real-time player and by offline renderers alike.
//
//   Tune tune;
//   if (!tune.open("korvil.xm")) fail(tune.error());
//   tune.setLooping(true);
//   tune.render(buffer, frames);      // exactly `frames` frames
//   tune.position().order;            // song position after those frames

#include "sound/position.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace openmpt { class module; }

class Tune {
public:
    static constexpr int32_t kRate = 48000;  // frames per second, two channels each

    Tune();
    ~Tune();
    Tune(const Tune &) = delete;
    Tune &operator=(const Tune &) = delete;

    // Reads, checks and loads the module file. On failure gives false and
    // error() names the file and the cause, running out of memory included:
    // no exception leaves here.
    bool open(const std::string &path);
    // The same from bytes already in memory, which the tune then keeps (pass
    // them with std::move to keep a single copy); `name` stands for the file
    // in error texts.
    bool openBytes(const std::string &name, std::vector<uint8_t> bytes);
    const std::string &error() const { return error_; }
    bool isOpen() const { return module_ != nullptr; }

    // Looping: after its last order the song goes on from its restart
    // position, endlessly. Otherwise it ends there. Off after open.
    void setLooping(bool loop);
    // Starts the song afresh at order 0, exactly as just after open, with
    // looping as given. False if no tune is open.
    bool rewind(bool loop);

    // Renders exactly `frames` interleaved stereo frames (left, right).
    // Past the end of an unlooped song the frames are silence. Gives the
    // number of frames that were song rather than that silence. Should the
    // decoder fail while playing, the song ends there and error() says why.
    size_t render(float *stereo, size_t frames);
    // The same as 16-bit samples: the float samples clamped to [-1, 1) and
    // scaled by 32768, truncated toward zero (no dither, so repeatable).
    size_t render(int16_t *stereo, size_t frames);

    // The song position of the sound rendered last, and the frames so far.
    TunePosition position() const { return position_; }
    uint64_t framesRendered() const { return frames_; }
    // True once an unlooped song has played its last order and the fade of
    // its last notes.
    bool ended() const { return ended_; }

    // Seconds from the start of the song to the first row of order `order`
    // when played straight through, as the decoder computes it; negative if
    // the order list has no such entry or no tune is open. Leaves the
    // playing song untouched.
    double orderStartSeconds(uint32_t order) const;

private:
    size_t renderPiece(float *stereo, size_t frames);
    void updatePosition();

    std::unique_ptr<openmpt::module> module_;
    std::string error_;
    std::string name_;
    std::vector<uint8_t> bytes_;   // the file's one copy, kept for rewind
    TunePosition position_;
    uint64_t frames_ = 0;
    bool ended_ = false;     // the decoder has nothing more to give
    bool looping_ = false;
    bool pastEnd_ = false;  // an unlooped song past its last order: the position stays there
    std::vector<float> scratch_;
};
