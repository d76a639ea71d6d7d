#pragma once
// Base class of every visual effect, and the 2D primitives they share.
// Every primitive addresses pixel (x, y) as byte y*320 + x of its buffer.

#include <climits>

#include "console.h"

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

    // Draws, in colour c, each of the n windows whose frame range holds f.
    void letter(const LetteringWindow *windows, int n, int f, int c, unsigned char *buf);
};
