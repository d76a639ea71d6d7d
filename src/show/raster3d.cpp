// The rasterisers of the 3D parts: the depth-sorted Gouraud triangles and
// the wireframe.
#include "show/eff2.h"

#include <algorithm>

void eff2::Gputpolys(object3D *o)
{
    QUICKSORT(1, nvisible, o);
    for (int k = nvisible; k >= 1; --k) {
        const polygon &t = o->poly[o->sortlist[k].poly];
        if (t.state != 2)
            continue;
        Gourtriangle(t.p[1].x, t.p[1].y, t.p[2].x, t.p[2].y, t.p[3].x, t.p[3].y,
                     o->vcolor[t.v[1]], o->vcolor[t.v[2]], o->vcolor[t.v[3]], pixels);
    }
}

void eff2::putWirepolys(object3D *o, unsigned char colour)
{
    const char c = static_cast<char>(colour);
    for (int i = 1; i <= o->npoly; ++i) {
        const Point2D *p = o->poly[i].p;
        DrawLine(p[1].x, p[1].y, p[2].x, p[2].y, c, pixels);
        DrawLine(p[2].x, p[2].y, p[3].x, p[3].y, c, pixels);
        DrawLine(p[1].x, p[1].y, p[3].x, p[3].y, c, pixels);
    }
}

namespace {

using i64 = long long;

// One triangle edge in 16.16 fixed point: position and colour at the current
// row, and their change per row. 64 bits wide so that corners of any int
// value neither overflow the gradients nor the stepping.
struct GourEdge {
    i64 x, c, dx, dc;
};

i64 gradient(i64 from, i64 to, i64 rows)
{
    return rows != 0 ? (to - from) * 65536 / rows : 0;
}

GourEdge edgeFrom(int x, int c, int x2, int c2, i64 rows)
{
    return {i64{x} * 65536, i64{c} * 65536, gradient(x, x2, rows), gradient(c, c2, rows)};
}

void advance(GourEdge &e, i64 rows)
{
    e.x += rows * e.dx;
    e.c += rows * e.dc;
}

// Paints rows ya..yb between the two edges, which stand at row ya. Rows off
// the screen would paint nothing, so they are stepped over in one go.
void paintRows(eff &host, GourEdge lng, GourEdge shrt, i64 ya, i64 yb, unsigned char *buf)
{
    const i64 first = std::max<i64>(ya, 0);
    const i64 last = std::min<i64>(yb, kScreenHeight - 1);
    if (first > last)
        return;
    advance(lng, first - ya);
    advance(shrt, first - ya);
    for (i64 y = first; y <= last; ++y) {
        host.gourhline(static_cast<int>(lng.x >> 16), static_cast<int>(shrt.x >> 16),
                       static_cast<int>(lng.c >> 16), static_cast<int>(shrt.c >> 16),
                       static_cast<int>(y), buf);
        advance(lng, 1);
        advance(shrt, 1);
    }
}

struct Corner {
    int x, y, c;
};

} // namespace

void eff2::Gourtriangle(int x1, int y1, int x2, int y2, int x3, int y3,
                        int c1, int c2, int c3, unsigned char *buf)
{
    Corner t{x1, y1, c1}, m{x2, y2, c2}, b{x3, y3, c3};
    if (t.y > m.y)
        std::swap(t, m);
    if (t.y > b.y)
        std::swap(t, b);
    if (m.y > b.y)
        std::swap(m, b);

    const i64 rowsTM = i64{m.y} - t.y;
    const i64 rowsMB = i64{b.y} - m.y;
    const i64 rowsTB = i64{b.y} - t.y;
    GourEdge lng = edgeFrom(t.x, t.c, b.x, b.c, rowsTB);

    // Upper part, T to M; then the lower part, M to B, which paints row M
    // again with the short edge exactly at M.
    paintRows(*this, lng, edgeFrom(t.x, t.c, m.x, m.c, rowsTM), t.y, m.y, buf);
    advance(lng, rowsTM);
    paintRows(*this, lng, edgeFrom(m.x, m.c, b.x, b.c, rowsMB), m.y, b.y, buf);
}
