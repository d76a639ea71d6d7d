// The console kit for the browser: no window of its own. What the show
// copies in lands in a 320x200 screen of palette indices with the palette
// last given; the page copies both out after each frame. Keys arrive from
// the page and wait in a small queue, read one per frame like a keyboard.
#include "console_web.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kQueueSize = 32;

struct WebScreen {
    uint8_t pixels[web_screen_width * web_screen_height]{};
    uint32_t colours[256]{};
    unsigned updates = 0;
    int keys[kQueueSize]{};
    int keyHead = 0; // next key to read
    int keyCount = 0;
};

WebScreen screen;

} // namespace

struct Console::Window {};

Console::Console() = default;
Console::~Console() = default;

bool Console::option(const char *) { return true; }

void Console::open(const char *, int width, int height, const Format &format, int)
{
    if (width != web_screen_width || height != web_screen_height || format.bits() != 8)
        throw Error("the page shows only 320x200 8-bit frames");
}

void Console::close() {}

void Console::palette(const Palette &p)
{
    std::memcpy(screen.colours, p.data(), sizeof screen.colours);
}

void Console::update() { ++screen.updates; }

bool Console::key() { return screen.keyCount > 0; }

Key Console::read()
{
    if (screen.keyCount == 0)
        return Key(0);
    int code = screen.keys[screen.keyHead];
    screen.keyHead = (screen.keyHead + 1) % kQueueSize;
    --screen.keyCount;
    return Key(code);
}

// Copies the overlapping part of two equal-sized areas; both lie on a
// 320x200 picture, anything outside is left out.
void Console::receive(const uint8_t *pixels, int pitch, const uint32_t *,
                      const Area &src, const Area &dst)
{
    if (src.left < 0 || src.top < 0 || dst.left < 0 || dst.top < 0)
        return;
    int cols = std::min({src.right - src.left, dst.right - dst.left, web_screen_width - dst.left});
    int rows = std::min({src.bottom - src.top, dst.bottom - dst.top, web_screen_height - dst.top});
    for (int y = 0; y < rows; ++y)
        std::memcpy(screen.pixels + (dst.top + y) * web_screen_width + dst.left,
                    pixels + (src.top + y) * pitch + src.left, std::max(cols, 0));
}

const uint8_t *web_screen_pixels() { return screen.pixels; }
const uint32_t *web_screen_colours() { return screen.colours; }
unsigned web_screen_updates() { return screen.updates; }

bool web_push_key(int code)
{
    if (screen.keyCount == kQueueSize)
        return false; // a full queue drops the key, as a full keyboard buffer does
    screen.keys[(screen.keyHead + screen.keyCount) % kQueueSize] = code;
    ++screen.keyCount;
    return true;
}

void web_reset_screen()
{
    std::memset(screen.pixels, 0, sizeof screen.pixels);
    std::memset(screen.colours, 0, sizeof screen.colours);
    screen.updates = 0;
    screen.keyHead = 0;
    screen.keyCount = 0;
}
