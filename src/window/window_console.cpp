// The console's window, on SDL2: the 8-bit frame is converted through its
// palette into a texture and shown at 4:3 with sharp pixels, centred with
// black bars in a resizable window. Keys are gathered from SDL's events.
// While the window is open the screen stays on, and the pointer keeps off
// the picture.

#include "show/console.h"
#include "window/console_probe.h"

#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr int kEscape = 27;

// In a window the pointer hides once the mouse has rested this long over
// the picture; in full screen it never shows.
constexpr Uint64 kPointerRestMs = 2000;

// Ctrl+C in the terminal stops the show the way ESC does. The handler
// resets itself, so a second Ctrl+C ends the program at once.
volatile std::sig_atomic_t interrupted = 0;
struct sigaction previousInt {};
int consolesAlive = 0;

extern "C" void onInterrupt(int)
{
    interrupted = 1;
}

void catchInterrupt()
{
    if (consolesAlive++ > 0)
        return;
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt);
}

void releaseInterrupt()
{
    if (--consolesAlive > 0)
        return;
    sigaction(SIGINT, &previousInt, nullptr);
}

bool isSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

// Video drivers that open nothing on screen. SDL falls back to them when
// no display answers; only a user who asks for one by name gets one.
bool drawsNowhere(const char *driver)
{
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

[[noreturn]] void cannotOpen(const std::string &why)
{
    throw Error("cannot open the window: " + why);
}

std::string noDisplayReason()
{
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        return "no display (DISPLAY is not set)";
    if (isSet("DISPLAY"))
        return std::string("no display (cannot connect to DISPLAY=") + std::getenv("DISPLAY") + ")";
    return "no display";
}

// The picture is shown at the shape 320x200 had on the screens of its day:
// stretched to 4:3.
int shownHeight(int width)
{
    return width * 3 / 4;
}

// Largest whole-number scale of the 4:3 picture that fits comfortably in
// the desktop's usable area.
int windowScale(int width, int height)
{
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0)
        return 1;
    const int byWidth = usable.w * 7 / 8 / width;
    const int byHeight = usable.h * 7 / 8 / height;
    return std::max(1, std::min(byWidth, byHeight));
}

// Largest 4:3 rectangle inside the output, centred.
SDL_Rect letterbox(int outW, int outH)
{
    SDL_Rect r;
    if (outW * 3 <= outH * 4) {
        r.w = outW;
        r.h = outW * 3 / 4;
    } else {
        r.h = outH;
        r.w = outH * 4 / 3;
    }
    r.x = (outW - r.w) / 2;
    r.y = (outH - r.h) / 2;
    return r;
}

} // namespace

struct WindowConsole::Window {
    SDL_Window *sdl = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int width = 0;
    int height = 0;
    std::unique_ptr<uint32_t[]> frame; // the converted picture, 0x00RRGGBB
    Uint64 pointerMovedAt = 0;         // SDL's ticks, ms
    bool pointerShown = true;          // as SDL was last told

    Window() = default;
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;
    ~Window()
    {
        // The screen may blank again as soon as the show is over, not only
        // once the program has let go of the display.
        SDL_EnableScreenSaver();
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (sdl)
            SDL_DestroyWindow(sdl);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool fullScreen() const { return SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP; }

    void toggleFullScreen() { SDL_SetWindowFullscreen(sdl, fullScreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP); }

    void pointerMoved() { pointerMovedAt = SDL_GetTicks64(); }

    // Shows or hides the pointer by the rule at kPointerRestMs; SDL hears
    // only of changes.
    void placePointer()
    {
        const bool show = !fullScreen() && SDL_GetTicks64() - pointerMovedAt < kPointerRestMs;
        if (show == pointerShown)
            return;
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
        pointerShown = show;
    }
};

WindowConsole::WindowConsole(bool fullScreen) : startFullScreen(fullScreen)
{
    catchInterrupt();
}

WindowConsole::~WindowConsole()
{
    close();
    releaseInterrupt();
}

void WindowConsole::open(const char *title, int width, int height, const Format &format, int)
{
    if (window)
        throw Error("the console is already open");
    if (format.bits() != 8)
        throw Error("only 8-bit indexed output is supported");
    if (width <= 0 || height <= 0)
        throw Error("the window size must be positive");

    const bool driverChosen = isSet("SDL_VIDEODRIVER");
    if (!driverChosen && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        cannotOpen(noDisplayReason());

    // The console catches Ctrl+C itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A show runs for minutes with no input: while the video subsystem is
    // up, SDL suspends the X screen saver (or asks the desktop's screen
    // saver over D-Bus not to start) and has each window ask a Wayland
    // compositor not to go idle. The environment's
    // SDL_VIDEO_ALLOW_SCREENSAVER=1 still lets the screen blank.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
    SDL_SetHint(SDL_HINT_SCREENSAVER_INHIBIT_ACTIVITY_NAME, "Playing a demo");
    // An X display that does not answer is an error, not a reason to try
    // the other drivers in turn.
    if (!driverChosen && isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        cannotOpen(driverChosen ? std::string(SDL_GetError()) : noDisplayReason());
    auto w = std::make_unique<Window>(); // from here on, quits video on error

    if (!driverChosen && drawsNowhere(SDL_GetCurrentVideoDriver()))
        cannotOpen(noDisplayReason());

    const int scale = windowScale(width, shownHeight(width));
    // Full screen at the start keeps the window's size for when F11 brings
    // it back.
    const Uint32 flags = SDL_WINDOW_RESIZABLE | (startFullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    w->sdl = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              width * scale, shownHeight(width) * scale, flags);
    if (!w->sdl)
        cannotOpen(SDL_GetError());
    SDL_SetWindowMinimumSize(w->sdl, width, shownHeight(width));

    // The show paces itself; presenting must not wait for the screen.
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    w->renderer = SDL_CreateRenderer(w->sdl, -1, 0);
    if (!w->renderer)
        cannotOpen(SDL_GetError());
    w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_RGB888,
                                   SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!w->texture)
        cannotOpen(SDL_GetError());
    SDL_SetTextureBlendMode(w->texture, SDL_BLENDMODE_NONE);

    w->width = width;
    w->height = height;
    w->frame.reset(new uint32_t[size_t(width) * height]());
    w->pointerMoved();
    window = std::move(w);
    update(); // black until the first frame
}

void WindowConsole::close()
{
    window.reset();
}

// The sender's colours when it has its own (a surface converting for a
// direct-colour display), else the console's palette.
void WindowConsole::receive(const IndexedPicture &from, const Area &src, const Area &dst)
{
    if (!window)
        throw Error("the console is not open");
    convertIndexedFrame(from, from.colours ? from.colours : colours(), src, dst, window->frame.get(), window->width,
                        window->height);
}

void convertIndexedFrame(const IndexedPicture &from, const uint32_t *colours, const Area &src, const Area &dst,
                         uint32_t *frame, int frameWidth, int frameHeight)
{
    copyArea(from, src, frame, frameWidth, frameHeight, dst, [colours](uint8_t index) { return colours[index]; });
}

void WindowConsole::update()
{
    if (!window)
        throw Error("the console is not open");
    Window &w = *window;
    SDL_UpdateTexture(w.texture, nullptr, w.frame.get(), w.width * int(sizeof(uint32_t)));
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(w.renderer, &outW, &outH);
    const SDL_Rect shown = letterbox(outW, outH);
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, &shown);
    SDL_RenderPresent(w.renderer);
    gatherKeys();
}

// A read with nothing waiting waits for a key, as a plain read would;
// without a window none can come.
bool WindowConsole::waitForKeys()
{
    if (!window)
        return false;
    SDL_Delay(10);
    return true;
}

void WindowConsole::gatherKeys()
{
    if (interrupted) {
        interrupted = 0;
        keys.push(kEscape);
    }
    if (!window)
        return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {
            keys.push(kEscape); // the window was closed
        } else if (ev.type == SDL_KEYDOWN) {
            const SDL_Keysym &k = ev.key.keysym;
            const bool enter = k.sym == SDLK_RETURN || k.sym == SDLK_KP_ENTER;
            if (k.sym == SDLK_F11 || (enter && (k.mod & KMOD_ALT))) {
                if (!ev.key.repeat)
                    window->toggleFullScreen();
            } else {
                keys.push(k.sym);
            }
        } else if (ev.type == SDL_MOUSEMOTION) {
            window->pointerMoved();
        }
    }
    window->placePointer();
}

void ConsoleProbe::pushKey(WindowConsole &console, int code)
{
    console.keys.push(code);
}

const uint32_t *ConsoleProbe::shown(const WindowConsole &console)
{
    return console.window ? console.window->frame.get() : nullptr;
}

bool ConsoleProbe::fullScreen(const WindowConsole &console)
{
    return console.window && console.window->fullScreen();
}
