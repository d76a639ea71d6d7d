#pragma once
// The show's part sequence: which part plays, when a frame is drawn and when
// a part gives way to the next. Pure logic with no clock and no I/O, so that
// the native player, the offline capture and the browser build step through
// exactly the same rules, each with its own notion of time.

#include <cstdint>

struct PartRule {
    uint32_t threshold;   // the part ends once the song position is above this
    double period;        // minimum seconds from one frame's start to the next
    int frameCap;         // most frames the part draws; 0 for no cap
    bool escTestedBefore; // ESC checked before every frame, not only after one
};

inline constexpr int kPartCount = 4;

inline constexpr PartRule kParts[kPartCount] = {
    {10, 0.025, 0, false},   // fire
    {28, 0.025, 0, true},    // shaded solids
    {44, 0.037, 0, true},    // textured cube
    {60, 0.035, 1500, true}, // plasma and star
};

// FrameDriver (frame_driver.h) follows these rules frame by frame; this
// class only decides, with no clock and no I/O.
class PartSequencer {
public:
    // The parts first..last (0-based) in order; the whole show by default.
    explicit PartSequencer(int firstPart = 0, int lastPart = kPartCount - 1)
        : current(firstPart), last(lastPart)
    {
    }

    bool finished() const { return current >= kPartCount; }
    // The part now playing, 0 to 3; kPartCount once the show is over.
    int part() const { return current; }
    double period() const { return kParts[current].period; }

    // True until the front end has set the current part's palette.
    bool entering() const { return !finished() && !entered; }
    void enter();

    // Whether the next frame of the current part is to be drawn. When not
    // (ESC seen, or the frame cap reached) the part ends and the next one
    // is to be entered. Counts the frame when it gives true.
    bool frameDue();

    // ESC was read during the current frame. Never cleared.
    void escape() { escSeen = true; }

    // After a frame, with the song position read at its end. True: the part
    // goes on, and the next frame waits for the period from this frame's
    // start. False: the part has ended now, with no wait.
    bool frameDone(uint32_t songPosition);

private:
    void endPart();

    int current;
    int last;
    bool entered = false;
    bool escSeen = false;
    int framesInPart = 0;
};
