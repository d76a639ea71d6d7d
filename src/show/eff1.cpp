#include "show/eff1.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "show/embedded.h"

namespace {

constexpr int row = kScreenWidth;
constexpr int fireTop = 160;    // first visible fire row
constexpr int decayEnd = 180;   // rows above this lose one level per frame
constexpr int seedRow = 200;    // two seed rows: 200 and 201
constexpr int spriteW = 80;
constexpr int spriteH = 60;

// A group's centre circles around (cx, cy): x swings by 15 with period
// divisor px, y by 10 with period divisor py.
struct BlobGroup {
    double cx, px, cy, py;
};

constexpr BlobGroup groups[3] = {
    {160, 28, 60, 26},
    {190, 23, 40, 27},
    {220, 25, 80, 29},
};

// A blob swings around its group's centre with amplitude a; dx and dy are
// the period divisors of its horizontal and vertical motion.
struct Blob {
    int group;
    double a, dx, dy;
};

constexpr Blob blobs[eff1::nblobs] = {
    {0, 18, 25, 25},   {0, 18, 24, 26},   {0, 18, 23, 26.5},
    {0, 10, 23, 20},   {0, 10, 24, 20.5}, {1, 18, 26, 22},
    {1, 18, 27, 23.5}, {1, 18, 27.5, 23}, {1, 10, 26.5, 25},
    {1, 10, 26, 25.5}, {2, 18, 21, 21.5}, {2, 18, 22, 22.5},
    {2, 18, 23, 23.5}, {2, 10, 29, 28.5}, {2, 10, 29.5, 28.5},
};

} // namespace

eff1::eff1()
{
    std::strcpy(name, "fire");
    frame = 0;
}

eff1::~eff1() = default;

// Black, a blue ramp, a blue-to-white ramp, white; 254 is the lettering red.
void eff1::genpal()
{
    uint32_t *p = palette.lock();
    p[0] = 0x000000;
    for (uint32_t i = 1; i <= 21; ++i)
        p[i] = 12 * i;
    for (uint32_t i = 22; i <= 26; ++i) {
        uint32_t rg = 63 * (i - 22);
        p[i] = rg << 16 | rg << 8 | 0xFF;
    }
    for (int i = 27; i < 256; ++i)
        p[i] = 0xFFFFFF;
    p[254] = 0xFF0000;
    palette.unlock();
}

void eff1::blobplaces(int f, int xs[nblobs], int ys[nblobs])
{
    const double t = f + 500.0;
    double cx[3], cy[3];
    for (int g = 0; g < 3; ++g) {
        cx[g] = groups[g].cx + 15 * std::sin(t / groups[g].px);
        cy[g] = groups[g].cy + 10 * std::cos(t / groups[g].py);
    }
    for (int i = 0; i < nblobs; ++i) {
        const Blob &b = blobs[i];
        xs[i] = static_cast<int>(cx[b.group] + b.a * std::sin(t / b.dx));
        ys[i] = static_cast<int>(cy[b.group] + b.a * std::cos(t / b.dy));
    }
}

void eff1::play()
{
    const int f = frame;

    int xs[nblobs], ys[nblobs];
    blobplaces(f, xs, ys);
    for (int i = 0; i < nblobs; ++i)
        putplot(xs[i], ys[i]);

    letter(lettering, f, 254, pixels);

    newgr();
    scrollup2();

    // The fire covers whatever blob pixels reached its rows; this frame's
    // seeds go back with it, so the next filter pass reads them.
    std::memcpy(pixels + fireTop * row, newfire + fireTop * row, (seedRow - fireTop) * row);
    std::memcpy(oldfire + fireTop * row, newfire + fireTop * row, (seedRow + 2 - fireTop) * row);

    frame++;
}

void eff1::putplot(int x, int y)
{
    addsprite(texture, x, y);
}

// The row step is added before every row, the first included, so the
// sprite's top-left lands one row down and 80 columns left of (x, y).
// Sums wrap modulo 256: overlapping blobs are meant to cycle colours.
void eff1::addsprite(const unsigned char *sprite, int x, int y)
{
    int p = y * width + x;
    for (int r = 0; r < spriteH; ++r) {
        p += row - spriteW;
        for (int c = 0; c < spriteW; ++c, ++p)
            pixels[p] = static_cast<unsigned char>(pixels[p] + sprite[r * spriteW + c]);
    }
}

// Random seeds 1..50 in rows 200 and 201, then a 3x3 hot spot of 55 centred
// on row 201. The spot is placed by linear offset, so at column 0 or 319 it
// spills into the neighbouring row's far end; rows 199..203 all lie inside
// the plane.
void eff1::newgr()
{
    for (int c = 0; c < row; ++c) {
        newfire[seedRow * row + c] = static_cast<unsigned char>(std::rand() % 50 + 1);
        newfire[(seedRow + 1) * row + c] = static_cast<unsigned char>(std::rand() % 50 + 1);
    }
    const int r = std::rand() % row;
    for (int y = seedRow; y <= seedRow + 2; ++y)
        for (int d = -1; d <= 1; ++d)
            newfire[y * row + r + d] = 55;
}

// Each visible fire byte averages three neighbours one row down and the byte
// two rows down in the previous fire. Neighbours are taken by linear index,
// so the columns wrap into the adjacent rows.
void eff1::scrollup2()
{
    for (int q = fireTop * row; q < seedRow * row; ++q) {
        const int p = q + row;
        int v = (oldfire[p - 1] + oldfire[p] + oldfire[p + 1] + oldfire[p + row]) / 4;
        if (v != 0 && q < decayEnd * row)
            v -= 1;
        newfire[q] = static_cast<unsigned char>(v);
    }
}
