#include "show/eff.h"

#include "show/pictures.h"

#include <cstdlib>
#include <utility>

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
    for (int sy = sy1; sy <= sy2; ++sy)
        for (int sx = sx1; sx <= sx2; ++sx)
            if (Vpismo[sy * kScreenWidth + sx] == 0)
                buf[(dy + (sy - sy1)) * kScreenWidth + dx + (sx - sx1)] = static_cast<unsigned char>(c);
}

void eff::vPixScr(int x, int y, char c, unsigned char *buf)
{
    buf[y * kScreenWidth + x] = static_cast<unsigned char>(c);
}

namespace {

// Clipping works on 64-bit copies of the coordinates, so that the products
// of differences stay exact however far off screen an endpoint lies.
using i64 = long long;

// trunc(num / den), the quotient taken in double.
i64 clipQuotient(i64 num, i64 den)
{
    return static_cast<i64>(static_cast<double>(num) / static_cast<double>(den));
}

// trunc(base + num / den): the whole sum truncated, not the quotient alone.
i64 clipSum(i64 base, i64 num, i64 den)
{
    return static_cast<i64>(static_cast<double>(base) +
                            static_cast<double>(num) / static_cast<double>(den));
}

constexpr int kLastCol = kScreenWidth - 1;
constexpr int kLastRow = kScreenHeight - 1;

} // namespace

void eff::DrawLine(int ix1, int iy1, int ix2, int iy2, char c, unsigned char *buf)
{
    i64 x1 = ix1, y1 = iy1, x2 = ix2, y2 = iy2;
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (y2 < 0 || y1 > kLastRow)
        return;
    if (y1 < 0) {
        x1 += clipQuotient(-y1 * (x2 - x1), y2 - y1);
        y1 = 0;
    }
    if (y2 > kLastRow) {
        x2 = clipSum(x1, (kLastRow - y1) * (x2 - x1), y2 - y1);
        y2 = kLastRow;
    }
    if (x1 > x2) {
        if (x1 < 0 || x2 > kLastCol)
            return;
        if (x1 > kLastCol) {
            y1 += clipQuotient((kLastCol - x1) * (y2 - y1), x2 - x1);
            x1 = kLastCol;
        }
        if (x2 < 0) {
            y2 = clipSum(y1, (y2 - y1) * -x1, x2 - x1);
            x2 = 0;
        }
    }
    if (x1 <= x2) {
        if (x1 > kLastCol || x2 < 0)
            return;
        if (x1 < 0) {
            y1 += clipQuotient(-x1 * (y2 - y1), x2 - x1);
            x1 = 0;
        }
        if (x2 > kLastCol) {
            y2 = clipSum(y1, (y2 - y1) * (kLastCol - x1), x2 - x1);
            x2 = kLastCol;
        }
    }

    // Everything is on screen now; the stepping is 16.16 fixed point.
    i64 dx = x2 - x1;
    i64 dy = y2 - y1;
    if (std::llabs(dx) < std::llabs(dy)) {
        i64 step = dx * 65536 / dy;
        i64 col = x1 * 65536;
        for (i64 y = y1; y <= y2; ++y, col += step)
            vPixScr(static_cast<int>(col >> 16), static_cast<int>(y), c, buf);
        return;
    }
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    i64 step = x2 != x1 ? (y2 - y1) * 65536 / (x2 - x1) : 0;
    i64 row = y1 * 65536;
    for (i64 x = x1; x <= x2; ++x, row += step)
        vPixScr(static_cast<int>(x), static_cast<int>(row >> 16), c, buf);
}

void eff::gourhline(int x1, int x2, int c1, int c2, int y, unsigned char *buf)
{
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(c1, c2);
    }
    // 24.8 colour step over the whole span, before any clipping. Kept in 64
    // bits so that no pair of ends can overflow it; bits 8..15 of the
    // accumulator, the only ones shown, come out as in 32 bits.
    const i64 step = x2 != x1 ? (i64{c2} - c1) * 256 / (i64{x2} - x1) : 0;
    if (x2 < 0 || x1 > kLastCol || static_cast<unsigned>(y) > kLastRow)
        return;
    i64 start = c1;
    if (x1 < 0) {
        start = (start * 256 + -i64{x1} * step) >> 8; // the clipped start keeps no fraction
        x1 = 0;
    }
    if (x2 > kLastCol)
        x2 = kLastCol;
    i64 acc = start * 256;
    for (int x = x1; x <= x2; ++x, acc += step)
        vPixScr(x, y, static_cast<char>((acc >> 8) & 0xFF), buf);
}
