/*
 * Base drawing helpers for effects that write palette indices into buffers 320 bytes per row.
 * setsurface() supplies the locked pixels, and letter() picks the glyph rectangles due at a frame
 * and has printspr() stamp them.
 */
#include "eff.h"

#include "main.h"

eff::eff() = default;
eff::~eff() = default;

void eff::genpal()
{
    palette.lock();
    palette.unlock();
}

void eff::play() {}

void eff::setsurface(Surface *s)
{
    try {
        surface = s;
        width = s->width();
        height = s->height();
        // The lock is still held on return, so pixels stays usable; whoever finishes with the
        // surface must unlock it.
        pixels = static_cast<unsigned char *>(s->lock());
    } catch (const Error &e) {
        e.report();
    }
}

int eff::ESCkey(Console &console)
{
    if (console.key() && console.read().code() == 27)
        return 1;
    return 0;
}

Palette *eff::getpal()
{
    return &palette;
}

void eff::printspr(int sx1, int sy1, int sx2, int sy2, int dx, int dy, int c, unsigned char *buf)
{
    // Both corners are inclusive, and only zero pixels of Vpismo are drawn. With sx1 10, sy1 5, dx
    // 100, dy 50, source (12, 6) lands at (102, 51), offset 16422.
    for (int sy = sy1; sy <= sy2; ++sy)
        for (int sx = sx1; sx <= sx2; ++sx)
            if (Vpismo[sy * 320 + sx] == 0)
                buf[(dy + (sy - sy1)) * 320 + dx + (sx - sx1)] = static_cast<unsigned char>(c);
}

void eff::vPixScr(int x, int y, char c, unsigned char *buf)
{
    buf[y * 320 + x] = static_cast<unsigned char>(c);
}

void eff::letter(const LetteringWindow *windows, int n, int f, int c, unsigned char *buf)
{
    for (int i = 0; i < n; ++i) {
        const LetteringWindow &w = windows[i];
        // Both frame bounds are inclusive, and windows may overlap in time.
        if (f >= w.first && f <= w.last)
            printspr(w.sx1, w.sy1, w.sx2, w.sy2, w.dx, w.dy, c, buf);
    }
}

// TODO(3D work): clipped line and shaded span.
void eff::DrawLine(int, int, int, int, char, unsigned char *) {}
void eff::gourhline(int, int, int, int, int, unsigned char *) {}
