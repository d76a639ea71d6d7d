#pragma once
// Base class of every visual effect, and the 2D primitives they share.
// Every primitive addresses pixel (x, y) as byte y*320 + x of its buffer.

#include <climits>

#include "show/console.h"

// The show's value of pi, short of the true one by about 7.3e-5; the
// trigonometry tables, the shaded part's palette and the plasma's table are
// built with it.
inline constexpr double kShowPi = 3.1415192;

// A piece of the lettering sheet shown during an inclusive frame range:
// source rectangle (inclusive corners) and destination top-left corner.
struct LetteringWindow {
    int first, last;
    int sx1, sy1, sx2, sy2;
    int dx, dy;
};

class eff {
public:
    char name[20]{};
    Surface *surface = nullptr;
    int width = 0;
    int height = 0;
    int frame = 0;
    unsigned char *pixels = nullptr;
    Palette palette;

    eff();
    virtual void genpal();
    virtual void play();
    virtual ~eff();

    void setsurface(Surface *s);
    int ESCkey(Console &console);
    Palette *getpal();

    void printspr(int sx1, int sy1, int sx2, int sy2, int dx, int dy, int c, unsigned char *buf);
    void vPixScr(int x, int y, char c, unsigned char *buf);
    void DrawLine(int x1, int y1, int x2, int y2, char c, unsigned char *buf);
    void gourhline(int x1, int x2, int c1, int c2, int y, unsigned char *buf);

    // Draws, in colour c, each window of the table whose frame range holds f.
    template <int N>
    void letter(const LetteringWindow (&windows)[N], int f, int c, unsigned char *buf)
    {
        for (const LetteringWindow &w : windows)
            if (f >= w.first && f <= w.last)
                printspr(w.sx1, w.sy1, w.sx2, w.sy2, w.dx, w.dy, c, buf);
    }
};
