#pragma once
// The one frame loop of the show, shared by every front end. It builds the
// effects, decodes the lettering sheet, owns the off-screen surface, and
// runs the frames and part changes in the program's order:
//
//   entering a part: its palette to the console, then to the surface;
//   a frame: clock read, one key (ESC), lock, play, unlock, copy to the
//   console, show, clear, song position; then the part ends at once (the
//   position is past its threshold) or the clock waits out the period;
//   ESC and the last part's frame cap are looked at as PartSequencer says.
//
// A front end gives it where the frame goes (a Console), its clock and
// where the song position comes from. The driver alone decides when a part
// changes, by one rule for every front end (the nearest frame, see
// FrameDriver::changePosition); a front end only tells it how long its
// frames take to reach the screen and what is heard when.

#include <cstdint>
#include <memory>

#include "show/console.h"
#include "show/eff.h"
#include "show/flash_guard.h"
#include "show/parts.h"

// The front end's time.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    // A frame starts now.
    virtual void frameStarts() = 0;
    // Returns once `period` seconds have passed since the frame started.
    virtual void waitPeriod(double period) = 0;
    // The screen lead: seconds from now until a frame started now would be
    // on screen (drawing it, copying it out, the display's own delay); 0,
    // as here, where a frame is seen at the instant it starts. Asked once a
    // frame, right after the frame is shown.
    virtual double screenLead() { return 0.0; }
    // Seconds from this frame on screen to the next one on screen, were the
    // next to start `period` after this one: the period itself where frames
    // reach the screen as they start; more or less where the display shows
    // them only at its refreshes. Asked right after screenLead.
    virtual double screenGap(double period) { return period; }
};

// Where the song position comes from: read once per frame, after the frame
// is shown.
class SongPosition {
public:
    virtual ~SongPosition() = default;
    // The song position heard `ahead` seconds from now (never negative).
    virtual uint32_t heardIn(double ahead) = 0;
};

// What a front end gives the show.
struct ShowPlatform {
    Console &console;
    FrameClock &clock;
    SongPosition &song;
};

// How the fire's seeds start. The program's own show draws from the C
// library's rand() as it finds it, never seeded; every other run (a part
// alone, a show replayed in a process that has drawn before) first puts
// rand() back to that same default sequence, so the same frames come out.
enum class Seeds { AsFound, Restart };

class FrameDriver {
public:
    enum class Step {
        Frame,     // a frame was shown; its part goes on after the period
        PartEnded, // a frame was shown and ended its part: the next one is due at once
        Finished,  // no frame: the show is over
    };

    // Builds the effects of parts first..last (0-based; the whole show by
    // default), each doing its precomputation, and decodes the lettering sheet.
    explicit FrameDriver(Seeds seeds, int firstPart = 0, int lastPart = kPartCount - 1);
    ~FrameDriver();
    FrameDriver(const FrameDriver &) = delete;
    FrameDriver &operator=(const FrameDriver &) = delete;

    // Every effect fills its palette, in part order.
    void buildPalettes();

    // Reduced flashing from the next frame on (show/flash_guard.h): every
    // frame is checked before it is shown and dimmed or held where it
    // would flash too much. Off by default: the frames are then exactly
    // those the effects draw.
    void reduceFlashing();
    // What it did, or null when it is off.
    const FlashGuardCounts *reducedFlashing() const { return guard ? &guard->counts() : nullptr; }

    // Shows the next frame, entering the next part first when one is due.
    // A part that may draw nothing (ESC seen, frame cap reached) is entered,
    // its palette set, and left within the same call.
    Step step(const ShowPlatform &platform);
    // Every frame to the end of the show.
    void run(const ShowPlatform &platform);

    bool finished() const { return sequencer.finished(); }
    // The part now playing, 0-based; kPartCount once the show is over.
    int part() const { return sequencer.part(); }
    // Its frame period; 0 once the show is over.
    double period() const { return finished() ? 0.0 : sequencer.period(); }
    // The part (0-based) and the part's own frame number of the frame the
    // last step showed.
    int shownPart() const { return lastPart; }
    int shownFrame() const { return lastFrame; }
    // The effect of a part, or null for a part not built.
    eff *effect(int part) const { return effects[part].get(); }

private:
    void enterPart(Console &console);
    uint32_t changePosition(const ShowPlatform &platform) const;
    void showFrame(eff &e, const ShowPlatform &platform);
    void present(const eff &e, Console &console);

    std::unique_ptr<eff> effects[kPartCount];
    PartSequencer sequencer;
    Surface surface{kScreenWidth, kScreenHeight, Format(8)};
    int lastPart = -1;
    int lastFrame = -1;
    // Reduced flashing: the guard, the show time of the next frame (48 kHz
    // samples of nominal periods, as the capture counts it) and the colours
    // the console was last given.
    std::unique_ptr<FlashGuard> guard;
    int64_t showTime = 0;
    Palette shownPalette;
};
