/*
 * Keeps 8-bit pictures, palettes, key presses and elapsed time in plain memory, and reports misuse
 * such as unpaired locks by throwing Error. A picture travels from Surface::copy to the target's
 * receive, which for a Surface runs copyArea over the rectangle clipCopy allows. Palettes are
 * copied into surfaces and consoles, so a later edit shows only after palette is called again.
 * Console::read takes its keys from the queue that gatherKeys fills.
 */
#include "show/console.h"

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

namespace {

// One axis of a copy: skips what lies before either picture, then cuts
// what runs past the end of either area or picture.
struct Span {
    int src, dst, length;
};

Span clipSpan(int srcStart, int srcEnd, int srcSize, int dstStart, int dstEnd, int dstSize)
{
    // The larger overhang is skipped on both sides, which keeps source and destination pixels
    // paired: starts of -5 and -3 skip 5 and begin at 0 and 2. The 64-bit arithmetic keeps
    // negations and differences from overflowing.
    const long long skip = std::max({0LL, -static_cast<long long>(srcStart), -static_cast<long long>(dstStart)});
    const long long src = srcStart + skip, dst = dstStart + skip;
    const long long length = std::min({static_cast<long long>(srcEnd) - srcStart - skip,
                                       static_cast<long long>(dstEnd) - dstStart - skip, srcSize - src,
                                       dstSize - dst});
    if (length <= 0)
        return {0, 0, 0};
    // A positive length means both starts lie inside their pictures, so the values fit int again.
    return {int(src), int(dst), int(length)};
}

} // namespace

ClippedCopy clipCopy(const Area &src, int srcWidth, int srcHeight, const Area &dst, int dstWidth, int dstHeight)
{
    const Span x = clipSpan(src.left, src.right, srcWidth, dst.left, dst.right, dstWidth);
    const Span y = clipSpan(src.top, src.bottom, srcHeight, dst.top, dst.bottom, dstHeight);
    if (x.length == 0 || y.length == 0)
        return {0, 0, 0, 0, 0, 0};
    return {x.src, y.src, x.dst, y.dst, x.length, y.length};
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
    dst.receive({buffer.get(), w, h, pal}, src, dstArea);
}

void Surface::clear()
{
    std::memset(buffer.get(), 0, size_t(w) * h);
}

void Surface::receive(const IndexedPicture &from, const Area &src, const Area &dst)
{
    // Indices pass unchanged and from.colours is ignored, so this surface keeps its own palette.
    copyArea(from, src, buffer.get(), w, h, dst, [](uint8_t index) { return index; });
}

void Timer::start()
{
    origin = std::chrono::steady_clock::now();
    running = true;
}

void Timer::stop()
{
    // Must be read before running is cleared, or time() would return the previous stop.
    stoppedAt = time();
    running = false;
}

double Timer::time() const
{
    if (!running)
        return stoppedAt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

bool KeyQueue::push(int code)
{
    if (count == kSize)
        return false;
    // The free slot wraps: head 62 with 3 keys waiting writes slot 65 % 64 = 1.
    codes[(head + count) % kSize] = code;
    ++count;
    return true;
}

int KeyQueue::pop()
{
    if (count == 0)
        return 0;
    const int code = codes[head];
    head = (head + 1) % kSize;
    --count;
    return code;
}

bool Console::option(const char *text)
{
    return text && std::strcmp(text, "windowed output") == 0;
}

void Console::palette(const Palette &p)
{
    std::memcpy(pal, p.data(), sizeof pal);
}

bool Console::key()
{
    gatherKeys();
    return !keys.empty();
}

Key Console::read()
{
    // Keys are gathered before any waiting, so a queued key returns at once. The base waitForKeys
    // returns false, which turns an empty queue into the Error.
    while (!key())
        if (!waitForKeys())
            throw Error("no key is waiting");
    return Key(keys.pop());
}
