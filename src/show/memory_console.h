#pragma once
// A console whose screen is plain memory: the last frame shown, as palette
// indices, and the palette it is shown in. The browser page, the capture
// and the tests take their frames from here; keys are pushed in by hand.

#include <cstdint>

#include "show/console.h"

class MemoryConsole : public Console {
public:
    // Only the show's own picture: 320x200, 8 bits.
    void open(const char *title, int width, int height, const Format &format, int pages = 0) override;
    void update() override { ++shown; }
    void receive(const IndexedPicture &from, const Area &src, const Area &dst) override;

    bool pushKey(int code) { return keys.push(code); }
    const uint8_t *pixels() const { return screen; }
    unsigned updates() const { return shown; }
    // Black screen, black palette, no keys, nothing shown.
    void reset();

private:
    uint8_t screen[kScreenBytes]{};
    unsigned shown = 0;
};
