#pragma once
// The X server's own account of what it shows, read by a client of the
// tests' own: the pointer's image, the screen saver, where a window lies.
// What SDL believes it did is never asked.

#include <memory>
#include <optional>
#include <string>

class XProbe {
public:
    explicit XProbe(const std::string &display);
    ~XProbe();
    XProbe(const XProbe &) = delete;
    XProbe &operator=(const XProbe &) = delete;

    // Whether the display opened and has the XFixes and MIT-SCREEN-SAVER
    // extensions the readings need.
    bool ready() const;

    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Rect &) const = default;
        std::string text() const;
    };
    Rect screen() const;
    // Whether a window manager has said it runs (EWMH's
    // _NET_SUPPORTING_WM_CHECK on the root).
    bool windowManagerRunning() const;
    // Where the mapped window titled `title` lies on the screen; nothing
    // while there is none. Asked afresh each time: a program may replace
    // its window after first mapping it.
    std::optional<Rect> window(const std::string &title) const;
    // Whether that window's _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN:
    // the state a window manager keeps for a window it has made cover the
    // screen. Without a window manager nothing on X11 does that.
    bool statesFullScreen(const std::string &title) const;

    // Pixels of the pointer's image that are not fully transparent: 0 while
    // the pointer is hidden.
    int visiblePointerPixels() const;
    // Moves the pointer as a mouse would: the windows under it are told.
    void movePointer(int x, int y) const;

    // The screen saver starts after `seconds` without input.
    void setScreenSaverTimeout(int seconds) const;
    // Stops the screen saver and restarts its count, as input would.
    void resetScreenSaver() const;
    bool screenSaverOn() const;

private:
    unsigned long findWindow(const std::string &title) const; // 0: none

    struct Connection;
    std::unique_ptr<Connection> x;
};
