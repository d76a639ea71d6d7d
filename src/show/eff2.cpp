#include "eff2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "pictures.h"

namespace {

using i64 = long long;

// The show's value of pi, short of the true one by about 7.3e-5; the
// trigonometry tables and the palette are built with it.
constexpr double kPi = 3.1415192;

constexpr int kFocal = 256;
constexpr double kCentreX = 160.0;
constexpr double kCentreY = 100.0;

// A vertex at or next to the eye plane projects to an unbounded or undefined
// value. Offsets from the screen centre are held within this bound, far
// beyond anything a vertex in front of the eye (or a few units behind it)
// produces, and small enough that corner differences stay below 32768.
constexpr double kMaxOffset = 16000.0;

double boundedOffset(double q)
{
    if (std::isnan(q))
        return 0.0; // 0/0: the vertex sits on the eye itself
    return std::clamp(q, -kMaxOffset, kMaxOffset);
}

// Shade range of a vertex: edge-on or turned away .. facing the eye.
constexpr int kShadeBase = 60;
constexpr int kShadeSpan = 160;

} // namespace

// ---------------------------------------------------------------------------
// Pipeline.

void eff2::sincosini()
{
    for (int i = 0; i <= 360; ++i) {
        const double r = kPi * i / 180.0;
        sintab[i] = static_cast<float>(std::sin(r));
        costab[i] = static_cast<float>(std::cos(r));
    }
}

void eff2::calcnormals(object3D *o, int i, float *x, float *y, float *z)
{
    const Point3D &p = o->vert[o->poly[i].v[1]];
    const Point3D &q = o->vert[o->poly[i].v[2]];
    const Point3D &r = o->vert[o->poly[i].v[3]];
    const int ax = q.x - p.x, ay = q.y - p.y, az = q.z - p.z;
    const int bx = r.x - p.x, by = r.y - p.y, bz = r.z - p.z;
    *x = static_cast<float>(ay * bz - az * by);
    *y = static_cast<float>(az * bx - ax * bz);
    *z = static_cast<float>(ax * by - ay * bx);
}

void eff2::Ginitnorm(object3D *o, Point3D *lightvec, Point3Df *unitlight)
{
    const int sq = lightvec->x * lightvec->x + lightvec->y * lightvec->y +
                   lightvec->z * lightvec->z;
    const float len_light = std::sqrt(static_cast<float>(sq));
    unitlight->x = lightvec->x / len_light;
    unitlight->y = lightvec->y / len_light;
    unitlight->z = lightvec->z / len_light;

    for (int k = 1; k <= o->nvert; ++k) {
        float sx = 0.0f, sy = 0.0f, sz = 0.0f;
        int n = 0;
        for (int i = 1; i <= o->npoly; ++i) {
            const int *v = o->poly[i].v;
            if (v[1] != k && v[2] != k && v[3] != k)
                continue;
            float x, y, z;
            calcnormals(o, i, &x, &y, &z);
            sx += x;
            sy += y;
            sz += z;
            ++n;
        }
        if (n == 0) {
            std::printf("chyba ve vypoctu pseudonormal\n");
            continue;
        }
        const float mx = sx / n, my = sy / n, mz = sz / n;
        float len = std::sqrt(mx * mx + my * my + mz * mz);
        if (len == 0.0f)
            len = 1.0f;
        o->vnorm[k] = {mx / len, my / len, mz / len};
        const float scale = len_light * len;
        o->lnorm[k] = {mx / scale * 160.0f, my / scale * 160.0f, mz / scale * 160.0f};
    }
}

void eff2::uppgradeobject(object3D *o)
{
    int *const comps[3] = {&o->angle.x, &o->angle.y, &o->angle.z};
    const int speeds[3] = {o->rotspeed.x, o->rotspeed.y, o->rotspeed.z};
    for (int k = 0; k < 3; ++k) {
        int a = *comps[k] + speeds[k];
        if (a < 0)
            a += 360;
        if (a > 360)
            a -= 360;
        *comps[k] = a;
    }
}

void eff2::rotation(const object3D *o, float m[3][3])
{
    const float sa = sintab[o->angle.x], ca = costab[o->angle.x];
    const float sb = sintab[o->angle.y], cb = costab[o->angle.y];
    const float sc = sintab[o->angle.z], cc = costab[o->angle.z];
    const float rows[3][3] = {
        {cb * cc, cb * sc, -sb},
        {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb},
        {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = rows[r][c];
}

void eff2::Gzxyrout(object3D *o)
{
    float m[3][3];
    rotation(o, m);
    const float px = static_cast<float>(o->pos.x);
    const float py = static_cast<float>(o->pos.y);
    const float pz = static_cast<float>(o->pos.z);
    for (int i = 1; i <= o->nvert; ++i) {
        const float x = static_cast<float>(o->vert[i].x);
        const float y = static_cast<float>(o->vert[i].y);
        const float z = static_cast<float>(o->vert[i].z);
        o->rvert[i] = {m[0][0] * x + m[0][1] * y + m[0][2] * z + px,
                       m[1][0] * x + m[1][1] * y + m[1][2] * z + py,
                       m[2][0] * x + m[2][1] * y + m[2][2] * z + pz};
        const Point3Df &n = o->lnorm[i];
        o->rlnorm[i] = {m[0][0] * n.x + m[0][1] * n.y + m[0][2] * n.z,
                        m[1][0] * n.x + m[1][1] * n.y + m[1][2] * n.z,
                        m[2][0] * n.x + m[2][1] * n.y + m[2][2] * n.z};
    }
}

void eff2::perspektive(object3D *o)
{
    for (int i = 1; i <= o->nvert; ++i) {
        const Point3Df &r = o->rvert[i];
        const float d = r.z + viewdist;
        const double qx = boundedOffset(r.x * static_cast<double>(kFocal) / d);
        const double qy = boundedOffset(-r.y * static_cast<double>(kFocal) / d);
        o->scr[i].x = static_cast<int>(qx + kCentreX);
        o->scr[i].y = static_cast<int>(qy + kCentreY);
    }
}

void eff2::Greadin(object3D *o)
{
    nvisible = 0;
    for (int i = 1; i <= o->npoly; ++i) {
        polygon &t = o->poly[i];
        const int va = t.v[1], vb = t.v[2], vc = t.v[3];
        t.p[1] = o->scr[va];
        t.p[2] = o->scr[vb];
        t.p[3] = o->scr[vc];
        t.z = static_cast<int>((o->rvert[va].z + o->rvert[vb].z + o->rvert[vc].z) / 3.0);

        // Clockwise on screen (y downward) faces the viewer. In 64 bits so
        // that corners anywhere in the projected range give the true sign.
        const Point2D *p = t.p;
        const i64 f = (i64{p[1].y} - p[2].y) * (i64{p[3].x} - p[2].x) -
                      (i64{p[1].x} - p[2].x) * (i64{p[3].y} - p[2].y);
        if (f <= 0) {
            t.state = 1;
            continue;
        }
        ++nvisible;
        o->sortlist[nvisible] = {i, t.z};
        for (int k : {va, vb, vc}) {
            const Point3Df &n = o->rlnorm[k];
            const int s = static_cast<int>(n.x * lightdir.x + n.y * lightdir.y + n.z * lightdir.z);
            o->vcolor[k] = std::clamp(s, 0, kShadeSpan) + kShadeBase;
        }
        t.state = 2;
    }
}

void eff2::QUICKSORT(int l, int r, object3D *o)
{
    qs(l, r, o);
}

// The exact partition below decides the order of triangles at equal depth,
// and so which of them is painted last.
void eff2::qs(int l, int r, object3D *o)
{
    if (l >= r)
        return; // an empty or one-entry stretch is sorted already
    SortEntry *s = o->sortlist;
    int i = l, j = r;
    const int pivot = s[(l + r) / 2].z;
    do {
        while (s[i].z < pivot)
            ++i;
        while (pivot < s[j].z)
            --j;
        if (i <= j) {
            std::swap(s[i], s[j]);
            ++i;
            --j;
        }
    } while (i < j);
    if (l < j)
        qs(l, j, o);
    if (i < r)
        qs(i, r, o);
}

// ---------------------------------------------------------------------------
// Rasterisers.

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
    const i64 last = std::min<i64>(yb, 199);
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

// ---------------------------------------------------------------------------
// The shaded-solids part.

namespace {

using Pattern = double (*)(int x, int y);

double square(double v)
{
    return v * v;
}

double ripples(int x, int y)
{
    return std::cos(std::sqrt(200.0 - y) * std::sin(std::sqrt(320.0 - x)));
}

double fans(int x, int y)
{
    return std::sin(std::sqrt(static_cast<double>(x * y)) * std::cos(x / 30.0));
}

double hyperbolas(int x, int y)
{
    return std::cos(0.125 * (x * y));
}

double grid(int x, int y)
{
    return std::sin(y / 10.0) * std::cos(x / 10.0);
}

double interference(int x, int y)
{
    const double a2 = square(10.0 * (x / static_cast<double>(y + 200)));
    const double b2 = square(10.0 * (y / static_cast<double>(x + 200)));
    return std::cos(a2) * std::sin(b2);
}

constexpr Pattern kPatterns[] = {ripples, fans, hyperbolas, grid, interference};

} // namespace

void eff2::fractik(int pattern)
{
    if (pattern < 1 || pattern > 5)
        return;
    const Pattern f = kPatterns[pattern - 1];
    for (int x = 0; x < 320; ++x)
        for (int y = 0; y < 199; ++y) {
            const int c = static_cast<int>(120.0 * f(x, y)) + 130;
            vPixScr(x, y, static_cast<char>(c), backdrop);
        }
}

namespace {

struct ShapeSpec {
    Point3D rotspeed, angle, pos;
    int nvert, npoly;
    const Point3D *vert;       // vertices 1..nvert
    const int (*tri)[3];       // triangles 1..npoly, 1-based vertex numbers
};

// Writes a shape into an object; every other field stays as it is.
void writeShape(object3D *o, const ShapeSpec &s)
{
    o->rotspeed = s.rotspeed;
    o->angle = s.angle;
    o->pos = s.pos;
    o->nvert = s.nvert;
    o->npoly = s.npoly;
    for (int i = 1; i <= s.nvert; ++i)
        o->vert[i] = s.vert[i - 1];
    for (int i = 1; i <= s.npoly; ++i)
        for (int k = 0; k < 3; ++k)
            o->poly[i].v[k + 1] = s.tri[i - 1][k];
}

// A cube with corners at +-20 and a low pyramid on every face.
constexpr Point3D kFacetedCubeVerts[14] = {
    {0, 30, 0},    {-20, 20, 20},   {20, 20, 20},   {-30, 0, 0},   {0, 0, 30},
    {30, 0, 0},    {-20, -20, 20},  {20, -20, 20},  {0, -30, 0},   {-20, 20, -20},
    {20, 20, -20}, {0, 0, -30},     {-20, -20, -20}, {20, -20, -20},
};
constexpr int kFacetedCubeTris[24][3] = {
    {1, 2, 3},    {1, 3, 11},  {1, 11, 10}, {1, 10, 2},  {2, 5, 3},    {3, 6, 11},
    {11, 12, 10}, {10, 4, 2},  {2, 7, 5},   {3, 5, 8},   {3, 8, 6},    {11, 6, 14},
    {11, 14, 12}, {10, 12, 13}, {10, 13, 4}, {2, 4, 7},   {7, 9, 8},    {8, 9, 14},
    {14, 9, 13},  {13, 9, 7},  {5, 7, 8},   {6, 8, 14},  {12, 14, 13}, {4, 13, 7},
};

// A cube of edge 54 whose every face is a four-pointed star: a spike over
// each face centre and one over each edge midpoint.
constexpr Point3D kStarVerts[26] = {
    {-3, 19, 81},  {51, 19, 81},  {51, 73, 81},  {-3, 73, 81},  {-3, 19, 27},
    {51, 19, 27},  {51, 73, 27},  {-3, 73, 27},  {24, 46, 108}, {24, -8, 54},
    {78, 46, 54},  {24, 46, 0},   {24, 100, 54}, {-30, 46, 54}, {-30, 46, 108},
    {24, 100, 108}, {24, 100, 0}, {78, 46, 0},   {24, -8, 0},   {-30, -8, 54},
    {-30, 46, 0},  {78, -8, 54},  {78, 46, 108}, {24, -8, 108}, {78, 100, 54},
    {-30, 100, 54},
};
constexpr int kStarTris[48][3] = {
    {24, 2, 9},   {9, 16, 4},   {20, 5, 10},  {10, 22, 2},  {22, 6, 11},  {11, 25, 3},
    {25, 7, 13},  {13, 26, 4},  {26, 8, 14},  {14, 20, 1},  {21, 8, 12},  {12, 18, 6},
    {9, 23, 3},   {1, 9, 15},   {10, 19, 6},  {1, 10, 24},  {11, 18, 7},  {2, 11, 23},
    {12, 17, 7},  {5, 12, 19},  {13, 17, 8},  {3, 13, 16},  {14, 21, 5},  {4, 14, 15},
    {15, 9, 4},   {15, 14, 1},  {9, 3, 16},   {16, 13, 4},  {12, 8, 17},  {13, 7, 17},
    {12, 7, 18},  {11, 6, 18},  {10, 5, 19},  {19, 12, 6},  {1, 20, 10},  {14, 5, 20},
    {5, 21, 12},  {14, 8, 21},  {10, 6, 22},  {2, 22, 11},  {9, 2, 23},   {23, 11, 3},
    {1, 24, 9},   {24, 10, 2},  {11, 7, 25},  {3, 25, 13},  {13, 8, 26},  {4, 26, 14},
};

// Pulses of one breathing half-cycle; then the movement reverses.
constexpr int kPulsesPerHalfCycle = 40;
constexpr int kFramesPerPulse = 30;

} // namespace

void eff2::declare3(object3D *o)
{
    writeShape(o, {{1, 1, 1}, {0, 0, 0}, {0, 0, -270}, 14, 24, kFacetedCubeVerts,
                   kFacetedCubeTris});
}

void eff2::hvezda(object3D *o)
{
    writeShape(o, {{2, 2, 2}, {0, 0, 0}, {0, 20, 0}, 26, 48, kStarVerts, kStarTris});
}

eff2::eff2()
{
    std::strcpy(name, "3D1");
    frame = 0;
    dir = 1;
    counter = 0;
    light = {0, 0, -1};
    fractik(5);
    viewdist = 400;
    declare3(&obj);
    hvezda(&star);
    sincosini();
    Ginitnorm(&star, &light, &lightdir);
    Ginitnorm(&obj, &light, &lightdir);
}

eff2::~eff2() = default;

void eff2::genpal()
{
    uint32_t *entry = palette.lock();
    for (int i = 255; i >= 1; --i) {
        const double t = kPi * i;
        const auto r = static_cast<uint32_t>(129.0 - 127.0 * std::sin(t / 152.0));
        const auto g = static_cast<uint32_t>(129.0 - 127.0 * std::sin(t / 300.0));
        const auto b = static_cast<uint32_t>(129.0 - 127.0 * std::sin(t / 200.0));
        entry[i] = (r << 16) | (g << 8) | b;
    }
    entry[1] = 0xFFFFFF; // the lettering
    palette.unlock();
}

void eff2::play()
{
    std::memcpy(pixels, backdrop, sizeof backdrop);
    uppgradeobject(&obj);
    uppgradeobject(&star);
    Gzxyrout(&obj);
    Gzxyrout(&star);
    perspektive(&obj);
    perspektive(&star);
    Greadin(&obj);
    Gputpolys(&obj);
    Greadin(&star);
    Gputpolys(&star);
    letter(lettering, 3, frame, 1, pixels);

    if (frame % kFramesPerPulse == 0) {
        // Breathe: apexes out along their normals, the star one unit nearer.
        ++counter;
        star.pos.z -= dir;
        for (int i = 1; i <= obj.nvert; ++i) {
            const Point3Df &n = obj.vnorm[i];
            obj.vert[i].x += static_cast<int>(n.x * dir);
            obj.vert[i].y += static_cast<int>(n.y * dir);
            obj.vert[i].z += static_cast<int>(n.z * dir);
        }
        for (int i = 1; i <= star.nvert; ++i) {
            const Point3Df &n = star.vnorm[i];
            star.vert[i].x += static_cast<int>(2 * n.x * dir);
            star.vert[i].y += static_cast<int>(3.0 * n.y * dir);
            star.vert[i].z += static_cast<int>(n.z * dir);
        }
    }
    if (counter == kPulsesPerHalfCycle) {
        dir = -dir;
        counter = 0;
    }
    frame++;
}
