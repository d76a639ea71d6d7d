// The 3D pipeline: angles, rotation, projection, facing test with depth
// keys, the vertex normals and their shades, and the depth sort.
#include "show/eff2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using i64 = long long;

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

void eff2::sincosini()
{
    for (int i = 0; i <= 360; ++i) {
        const double r = kShowPi * i / 180.0;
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
    const float lenLight = std::sqrt(static_cast<float>(sq));
    unitlight->x = lightvec->x / lenLight;
    unitlight->y = lightvec->y / lenLight;
    unitlight->z = lightvec->z / lenLight;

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
        const float scale = lenLight * len;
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
