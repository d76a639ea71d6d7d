/*
 * Opening a display throws Error, while the other members do nothing or return a fixed value.
 */
#include "console.h"

// Placeholder until the SDL2 window lands: no window, no keys.
struct Console::Window {};

// Both are defined here because unique_ptr needs the complete Window to delete it.
Console::Console() = default;
Console::~Console() = default;
bool Console::option(const char *) { return true; }
void Console::open(const char *, int, int, const Format &, int) { throw Error("no window yet"); }
void Console::close() {}
void Console::palette(const Palette &) {}
void Console::update() {}
bool Console::key() { return false; }
Key Console::read() { return Key(0); }
void Console::receive(const uint8_t *, int, const uint32_t *, const Area &, const Area &) {}
