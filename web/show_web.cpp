// The show's entry points for the page. The page supplies the time (it
// calls kv_step at each frame's start on the show's timeline), the audible
// song position and the keys; everything else (effects, palettes, the
// part sequencer, frame counters) lives here. After each step the page
// copies the 320x200 indices and the 256 palette words out.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "console_web.h"
#include "eff1.h"
#include "eff2.h"
#include "eff3.h"
#include "eff4.h"
#include "embedded.h"
#include "main.h"
#include "part_frames.h"
#include "stepper.h"

namespace {

struct Show {
    std::unique_ptr<eff> effects[4];
    eff *table[4]{};
    Console console;
    Surface surface{320, 200, Format(8)};
    FrameStepper stepper;
};

Show *show = nullptr;
PartFrames *single = nullptr;

void buildShow()
{
    delete show;
    web_reset_screen();
    std::srand(1); // every show replays the same fire seeds
    show = new Show;
    show->effects[0] = std::make_unique<eff1>();
    show->effects[1] = std::make_unique<eff2>();
    show->effects[2] = std::make_unique<eff3>();
    show->effects[3] = std::make_unique<eff4>();
    for (int i = 0; i < 4; ++i)
        show->table[i] = show->effects[i].get();
    Vpcxloada(64000, reinterpret_cast<char *>(Vpismo), reinterpret_cast<const char *>(pismo), pismo_size);
    show->console.option("windowed output");
    show->console.open("Korviltane - Zentu 1999", 320, 200, Format(8), 0);
    for (eff *e : show->table)
        e->genpal();
    show->stepper.begin(show->table, show->console, show->surface);
}

} // namespace

extern "C" {

// Builds a fresh show and enters its first part. Returns 0.
EMSCRIPTEN_KEEPALIVE int kv_start()
{
    buildShow();
    return 0;
}

// Runs one step of the show with the song position heard now.
// Returns 0 after a frame, 1 after a frame that ended its part (the next
// part's first frame is due at once), 2 once the show is over.
EMSCRIPTEN_KEEPALIVE int kv_step(unsigned position)
{
    if (!show)
        return 2;
    switch (show->stepper.step(position)) {
    case FrameStepper::Step::Frame:
        return 0;
    case FrameStepper::Step::PartChanged:
        return 1;
    case FrameStepper::Step::Finished:
        break;
    }
    return 2;
}

EMSCRIPTEN_KEEPALIVE int kv_part() { return show ? show->stepper.part() : 4; }
EMSCRIPTEN_KEEPALIVE double kv_period() { return show ? show->stepper.period() : 0.0; }
EMSCRIPTEN_KEEPALIVE int kv_key(int code) { return web_push_key(code) ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE const uint8_t *kv_pixels() { return web_screen_pixels(); }
EMSCRIPTEN_KEEPALIVE const uint32_t *kv_palette() { return web_screen_colours(); }
EMSCRIPTEN_KEEPALIVE unsigned kv_frames_shown() { return web_screen_updates(); }

// For the tests: part 1..4 alone from a freshly built effect, as the
// native frame dump runs it. Returns 0 for a part number out of range.
EMSCRIPTEN_KEEPALIVE int kv_test_begin(int part)
{
    delete single;
    single = new PartFrames;
    return single->begin(part) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const uint8_t *kv_test_frame() { return single ? single->frame() : nullptr; }
EMSCRIPTEN_KEEPALIVE const uint32_t *kv_test_palette() { return single ? single->palette() : nullptr; }
// The next rand() value; with `restart` non-zero, from the start of the
// sequence a program that never seeds gets.
EMSCRIPTEN_KEEPALIVE int kv_test_rand(int restart)
{
    if (restart)
        std::srand(1);
    return std::rand();
}

}
