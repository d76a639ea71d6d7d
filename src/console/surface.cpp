/*
 * Holds 8-bit indexed pixels with their palette, and measures elapsed seconds on a steady clock.
 * Palette and surface memory is borrowed as a raw pointer through lock() and given back by
 * unlock(); locking twice or unlocking when not locked throws Error, whose report() prints the
 * text and ends the process. copy() passes its pixels and palette to the destination's receive(),
 * which does the clipping.
 */
#include "console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void Error::report() const
{
    std::fprintf(stderr, "error: %s\n", text.c_str());
    std::exit(1);
}

uint32_t *Palette::lock()
{
    if (locked)
        throw Error("palette is already locked");
    locked = true;
    return entries;
}

void Palette::unlock()
{
    if (!locked)
        throw Error("palette is not locked");
    locked = false;
}

Surface::Surface(int width, int height, const Format &format)
    : w(width), h(height), buffer(new uint8_t[size_t(width) * height]())
{
    if (format.bits() != 8)
        throw Error("only 8-bit indexed surfaces are supported");
}

Surface::~Surface() = default;

void *Surface::lock()
{
    if (locked)
        throw Error("surface is already locked");
    locked = true;
    return buffer.get();
}

void Surface::unlock()
{
    if (!locked)
        throw Error("surface is not locked");
    locked = false;
}

void Surface::palette(const Palette &p)
{
    std::memcpy(pal, p.data(), sizeof pal);
}

void Surface::copy(BaseSurface &dst, const Area &src, const Area &dstArea)
{
    dst.receive(buffer.get(), w, pal, src, dstArea);
}

void Surface::clear()
{
    std::memset(buffer.get(), 0, size_t(w) * h);
}

// Surface-to-surface copy of the overlapping part of two equal-sized areas.
void Surface::receive(const uint8_t *pixels, int pitch, const uint32_t *,
                      const Area &src, const Area &dst)
{
    // Clips at the right edge: with w 320, dst.left 300 and 50-pixel areas, cols is 20. It goes
    // negative when dst.left is past w, hence the max with 0 below.
    int cols = std::min({src.right - src.left, dst.right - dst.left, w - dst.left});
    int rows = std::min({src.bottom - src.top, dst.bottom - dst.top, h - dst.top});
    // A negative corner drops the whole copy instead of clipping it.
    if (src.left < 0 || src.top < 0 || dst.left < 0 || dst.top < 0)
        return;
    for (int y = 0; y < rows; ++y)
        std::memcpy(buffer.get() + size_t(dst.top + y) * w + dst.left,
                    pixels + size_t(src.top + y) * pitch + src.left, std::max(cols, 0));
}

void Timer::start()
{
    origin = std::chrono::steady_clock::now();
    running = true;
}

void Timer::stop()
{
    // Must come before running is cleared, since time() then returns the old stoppedAt.
    stoppedAt = time();
    running = false;
}

double Timer::time() const
{
    if (!running)
        return stoppedAt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}
