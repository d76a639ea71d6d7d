#pragma once
// The console as a window on SDL2: the 8-bit frame is converted through its
// palette and shown at 4:3 with sharp pixels, centred with black bars in a
// resizable window. Keys come from SDL's events; Alt+Enter and F11 toggle
// full screen; closing the window and Ctrl+C in the terminal read as ESC.
// It opens full screen when its owner asks. While it is open the screen
// neither blanks nor locks, and the pointer keeps off the picture: hidden
// in full screen, and in a window once the mouse rests for two seconds.

#include <cstdint>
#include <memory>

#include "show/console.h"

// What the window does with every frame it receives: the pixels of `src`
// looked up in `colours` into the 0x00RRGGBB frame (frameWidth x
// frameHeight) at `dst`, clipped to both pictures and both areas. Needs no
// window.
void convertIndexedFrame(const IndexedPicture &from, const uint32_t *colours, const Area &src, const Area &dst,
                         uint32_t *frame, int frameWidth, int frameHeight);

class WindowConsole final : public Console {
public:
    // `fullScreen`: the window opens covering the screen (F11 still
    // brings it back to its size).
    explicit WindowConsole(bool fullScreen = false);
    ~WindowConsole() override;
    void open(const char *title, int width, int height, const Format &format, int pages = 0) override;
    void close() override;
    void update() override;
    void receive(const IndexedPicture &from, const Area &src, const Area &dst) override;

    struct Window; // the SDL side, in window_console.cpp

private:
    friend struct ConsoleProbe; // test seam, console_probe.h

    void gatherKeys() override;
    bool waitForKeys() override;

    std::unique_ptr<Window> window;
    bool startFullScreen;
};
