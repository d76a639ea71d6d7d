/*
 * Copies frames into a fixed member array, so opening allocates nothing and only rejects other
 * sizes or depths.
 */
#include "show/memory_console.h"

#include <cstring>

void MemoryConsole::open(const char *, int width, int height, const Format &format, int)
{
    if (width != kScreenWidth || height != kScreenHeight || format.bits() != 8)
        throw Error("this console shows only 320x200 8-bit frames");
}

void MemoryConsole::receive(const IndexedPicture &from, const Area &src, const Area &dst)
{
    // The identity mapping stores palette indices unconverted; their colours stay in pal.
    copyArea(from, src, screen, kScreenWidth, kScreenHeight, dst, [](uint8_t index) { return index; });
}

void MemoryConsole::reset()
{
    std::memset(screen, 0, sizeof screen);
    // Screen index 0 means black only while its palette entry is zero too.
    std::memset(pal, 0, sizeof pal);
    keys.clear();
    shown = 0;
}
