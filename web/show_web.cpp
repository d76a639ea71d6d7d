// The show's entry points for the page. The page supplies the time (it
// calls kv_step at each frame's start on the show's timeline, with its
// screen lead and gap, and waits kv_period between calls), the song
// position heard at any moment (Module.heardIn, given to createShow) and
// the keys; everything else, the part changes included, lives in the show
// library. After each step the page copies the 320x200 indices and the 256
// palette words out.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "show/frame_driver.h"
#include "show/memory_console.h"
#include "show/part_alone.h"

// The order the page has heard `ahead` seconds after the start of the
// frame now being run; 0 from a page that gave no such function.
EM_JS(unsigned, pageHeardIn, (double ahead), {
    return Module.heardIn ? Module.heardIn(ahead) >>> 0 : 0;
});

namespace {

// The page keeps the time: it waits each period itself before the next
// call, and measures how long its frames take to reach the screen and how
// far apart the display shows them.
struct PageClock : FrameClock {
    double lead = 0.0;
    double gap = -1.0; // none given: the driver takes a period
    void frameStarts() override {}
    void waitPeriod(double) override {}
    double screenLead() override { return lead; }
    double screenGap(double) override { return gap; }
};

// The position the page hears, asked for when the driver decides.
struct HeardPosition : SongPosition {
    uint32_t heardIn(double ahead) override { return pageHeardIn(ahead); }
};

// The page's screen: black until the first frame, kept between shows.
MemoryConsole screen;

struct Show {
    FrameDriver driver{Seeds::Restart}; // every show replays the same fire seeds
    PageClock clock;
    HeardPosition song;

    explicit Show(bool reduceFlashing)
    {
        screen.reset();
        screen.option("windowed output");
        screen.open(kShowTitle, kScreenWidth, kScreenHeight, Format(8), 0);
        driver.buildPalettes();
        if (reduceFlashing)
            driver.reduceFlashing();
    }
};

std::unique_ptr<Show> show;
std::unique_ptr<PartAlone> single;

} // namespace

extern "C" {

// Builds a fresh show, with reduced flashing when `reduceFlashing` is
// non-zero; its first part is entered by the first step. Returns 0.
EMSCRIPTEN_KEEPALIVE int kv_start(int reduceFlashing)
{
    show.reset();
    show = std::make_unique<Show>(reduceFlashing != 0);
    return 0;
}

// Whether the show runs with reduced flashing.
EMSCRIPTEN_KEEPALIVE int kv_reducing() { return show && show->driver.reducedFlashing() ? 1 : 0; }

// Runs one step of the show: the frame starting now, to be on screen
// `screenLead` seconds after its start, and the next frame, were it to start
// a period later, `screenGap` seconds after this one (negative: a period).
// Returns 0 after a frame, 1 after a frame that ended its part (the next
// part's first frame is due at once), 2 once the show is over.
EMSCRIPTEN_KEEPALIVE int kv_step(double screenLead, double screenGap)
{
    if (!show)
        return 2;
    show->clock.lead = screenLead;
    show->clock.gap = screenGap;
    switch (show->driver.step({screen, show->clock, show->song})) {
    case FrameDriver::Step::Frame:
        return 0;
    case FrameDriver::Step::PartEnded:
        return show->driver.finished() ? 2 : 1;
    case FrameDriver::Step::Finished:
        break;
    }
    return 2;
}

EMSCRIPTEN_KEEPALIVE int kv_part() { return show ? show->driver.part() : kPartCount; }
EMSCRIPTEN_KEEPALIVE double kv_period() { return show ? show->driver.period() : 0.0; }
EMSCRIPTEN_KEEPALIVE int kv_key(int code) { return screen.pushKey(code) ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const uint8_t *kv_pixels() { return screen.pixels(); }
EMSCRIPTEN_KEEPALIVE const uint32_t *kv_palette() { return screen.colours(); }
EMSCRIPTEN_KEEPALIVE unsigned kv_frames_shown() { return screen.updates(); }

// For the tests: part 1..4 alone from a freshly built effect, as the
// native frame dump runs it, with reduced flashing when `reduceFlashing` is
// non-zero. Returns 0 for a part number out of range.
EMSCRIPTEN_KEEPALIVE int kv_test_begin(int part, int reduceFlashing)
{
    single.reset();
    if (part < 1 || part > kPartCount)
        return 0;
    single = std::make_unique<PartAlone>(part - 1, reduceFlashing != 0);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const uint8_t *kv_test_frame()
{
    return single && single->next() ? single->pixels() : nullptr;
}
EMSCRIPTEN_KEEPALIVE const uint32_t *kv_test_palette() { return single ? single->colours() : nullptr; }
// The next rand() value; with `restart` non-zero, from the start of the
// sequence a program that never seeds gets.
EMSCRIPTEN_KEEPALIVE int kv_test_rand(int restart)
{
    if (restart)
        std::srand(1);
    return std::rand();
}
}
