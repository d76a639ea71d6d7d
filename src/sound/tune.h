#pragma once
// One XM tune rendered to 48 kHz stereo, sample-exact and repeatable: the
// same file rendered twice with the same calls gives identical samples.
// (The decoder mixes in pieces, so another split of the calls may change
// the last bits of a sample, about 1e-6; a simple tune shows no change.)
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
    const std::string &error() const { return errorText; }
    bool isOpen() const { return decoder != nullptr; }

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

    // Renders like render(float *) and calls onChange(PositionChange) for
    // every change of song position inside those frames, at the frame where
    // it happens. The position moves only where a tick of the decoder
    // begins, and the tempo gives each tick's length; so the pieces end
    // where ticks are due and a tick's first frame is rendered on its own:
    // a change seen after a piece of one frame happened on that frame. A
    // change seen in a longer piece (a tick where none was due: after plain
    // render() calls, say) is placed on the piece's last frame, less than
    // kTimedPieceFrames (1 ms) late, and the next row's start is then
    // searched frame by frame, which finds the ticks again.
    // The pieces differ from render()'s, and so may the samples' last bits.
    static constexpr size_t kTimedPieceFrames = 48;
    template <class OnChange>
    size_t renderTimed(float *stereo, size_t frames, OnChange &&onChange)
    {
        size_t song = 0;
        for (size_t done = 0; done < frames;) {
            const TunePosition before = current;
            const size_t piece = timedPiece(frames - done);
            song += renderPiece(stereo + 2 * done, piece);
            const bool changed = !(current == before);
            if (changed)
                onChange(PositionChange{uint32_t(done + piece - 1), current});
            followTicks(piece, changed);
            done += piece;
        }
        return song;
    }

    // The song position of the sound rendered last, and the frames so far.
    TunePosition position() const { return current; }
    uint64_t framesRendered() const { return rendered; }
    // True once an unlooped song has played its last order and the fade of
    // its last notes.
    bool ended() const { return finished; }

    // Seconds from the start of the song to the first row of order `order`
    // when played straight through, as the decoder computes it; negative if
    // the order list has no such entry or no tune is open. Leaves the
    // playing song untouched.
    double orderStartSeconds(uint32_t order) const;

private:
    size_t renderPiece(float *stereo, size_t frames);
    void updatePosition();
    size_t timedPiece(size_t limit);
    void followTicks(size_t piece, bool changed);

    std::unique_ptr<openmpt::module> decoder;
    std::string errorText;
    std::string fileName;
    std::vector<uint8_t> fileBytes;   // the file's one copy, kept for rewind
    TunePosition current;
    uint64_t rendered = 0;
    uint64_t nextTick = 0;    // the frame where the decoder's next tick is due
    uint64_t searchFrom = 0;  // frames [searchFrom, searchTo) are rendered one by one
    uint64_t searchTo = 0;
    bool finished = false;    // the decoder has nothing more to give
    bool looping = false;
    bool pastEnd = false;     // an unlooped song past its last order: the position stays there
    std::vector<float> scratch;
};
