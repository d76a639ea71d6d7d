#include "show/eff3.h"

#include <cstdint>
#include <cstring>

#include "show/embedded.h"
#include "show/pictures.h"

// The rasteriser works in 16.16 fixed point. Its intermediate values are
// held in 64 bits: with screen-linear steps truncated toward zero every
// stored value lies between the two end values, and every product stays
// below 2^49, so corners anywhere in the int range (a cube corner at or
// behind the eye plane projects far off screen) neither overflow nor hang,
// while ordinary triangles give exactly the 32-bit results.

namespace {

constexpr int kFirstRow = 1;   // the edge tables hold rows 1..198;
constexpr int kLastRow = kScreenHeight - 2; // rows 0 and 199 stay background
constexpr int kLastColumn = kScreenWidth - 1;
constexpr int kTexSize = 128;

struct CubeFace {
    int v[3];
    Point2D t[3];
};

// Each face is two triangles wound outward; each face shows the whole
// picture, its four corners on the four picture corners.
constexpr CubeFace kCubeFaces[12] = {
    {{1, 2, 3}, {{127, 127}, {0, 127}, {0, 0}}},
    {{1, 3, 4}, {{127, 127}, {0, 0}, {127, 0}}},
    {{1, 5, 6}, {{127, 0}, {127, 127}, {0, 127}}},
    {{1, 6, 2}, {{127, 0}, {0, 127}, {0, 0}}},
    {{2, 6, 7}, {{127, 127}, {0, 127}, {0, 0}}},
    {{2, 7, 3}, {{127, 127}, {0, 0}, {127, 0}}},
    {{3, 7, 8}, {{127, 0}, {127, 127}, {0, 127}}},
    {{3, 8, 4}, {{127, 0}, {0, 127}, {0, 0}}},
    {{4, 8, 5}, {{0, 0}, {127, 0}, {127, 127}}},
    {{4, 5, 1}, {{0, 0}, {127, 127}, {0, 127}}},
    {{5, 8, 7}, {{0, 127}, {0, 0}, {127, 0}}},
    {{5, 7, 6}, {{0, 127}, {127, 0}, {127, 127}}},
};

// Not centred on the model origin: x and y run -41..35, z -40..37.
constexpr Point3D kCubeCorners[8] = {
    {-41, -41, 37}, {35, -41, 37}, {35, 35, 37}, {-41, 35, 37},
    {-41, -41, -40}, {35, -41, -40}, {35, 35, -40}, {-41, 35, -40},
};

struct Corner {
    int x, y, u, v;
};

int64_t fixed(int value)
{
    return int64_t(value) * 65536;
}

// Whole texel of a 16.16 coordinate, kept inside the picture: a start that
// lost its fraction to a left clip can run one texel past the edge.
int texel(int64_t coord)
{
    int64_t t = coord >> 16;
    return t < 0 ? 0 : t >= kTexSize ? kTexSize - 1 : int(t);
}

// Records where the edge S-E (s.y <= e.y) crosses each table row. Rows
// outside the table are stepped over in one multiplication.
void walkedge(TexEdge *table, const Corner &s, const Corner &e)
{
    const int64_t rows = int64_t(e.y) - s.y;
    int64_t dx = 0, du = 0, dv = 0;
    if (rows != 0) {
        dx = (int64_t(e.x) - s.x) * 65536 / rows;
        du = (int64_t(e.u) - s.u) * 65536 / rows;
        dv = (int64_t(e.v) - s.v) * 65536 / rows;
    }
    const int first = s.y > kFirstRow ? s.y : kFirstRow;
    const int last = e.y < kLastRow ? e.y : kLastRow;
    if (first > last)
        return;
    const int64_t skipped = int64_t(first) - s.y;
    int64_t x = fixed(s.x) + skipped * dx;
    int64_t u = fixed(s.u) + skipped * du;
    int64_t v = fixed(s.v) + skipped * dv;
    for (int y = first; y <= last; ++y) {
        table[y] = {int(x >> 16), int(u >> 16), int(v >> 16)};
        x += dx;
        u += du;
        v += dv;
    }
}

// Draws row y from a to b (in either order) with texels interpolated
// linearly between their texture points.
void drawspan(eff3 &fx, int y, TexEdge a, TexEdge b, const unsigned char *tex, unsigned char *buf)
{
    if (a.x > b.x)
        fx.xchange(&a.x, &b.x, &a.tx, &b.tx, &a.ty, &b.ty);

    // Steps over the whole span, before any clipping.
    const int64_t width = int64_t(b.x) - a.x;
    int64_t du = 0, dv = 0;
    if (width != 0) {
        du = (int64_t(b.tx) - a.tx) * 65536 / width;
        dv = (int64_t(b.ty) - a.ty) * 65536 / width;
    }
    int64_t u = fixed(a.tx);
    int64_t v = fixed(a.ty);
    int x1 = a.x;
    int x2 = b.x;
    if (x1 < 0) {
        if (x2 <= 0)
            return;
        // The clipped start keeps no fraction.
        u = ((u + -int64_t(x1) * du) >> 16) * 65536;
        v = ((v + -int64_t(x1) * dv) >> 16) * 65536;
        x1 = 0;
    }
    if (x1 > kLastColumn || x2 < 0)
        return;
    if (x2 > kLastColumn) {
        if (x1 > kLastColumn - 1)
            return;
        x2 = kLastColumn;
    }
    for (int x = x1; x <= x2; ++x) {
        fx.vPixScr(x, y, char(tex[texel(v) * kTexSize + texel(u)]), buf);
        u += du;
        v += dv;
    }
}

} // namespace

eff3::eff3()
{
    std::strcpy(name, "3D2");
    frame = 0;
    dir = 1;
    counter = 0;
    light = {0, 0, -1};
    viewdist = 400;
    sincosini();
    cube(&obj);
    for (int i = 1; i <= obj.npoly; ++i)
        obj.poly[i].texmap = texbuf;
    Ginitnorm(&obj, &light, &lightdir);
    preptexture(&obj);
    counter = 0;
}

eff3::~eff3() = default;

void eff3::genpal()
{
    uint32_t *entries = palette.lock();
    std::memset(texbuf, 0, sizeof texbuf);
    Vpcxloada(16384, reinterpret_cast<char *>(texbuf), reinterpret_cast<const char *>(tdata),
              tdata_size);
    for (int i = 0; i < 256; ++i)
        entries[i] = uint32_t(pcxpalette[3 * i]) << 16 | uint32_t(pcxpalette[3 * i + 1]) << 8 |
                     uint32_t(pcxpalette[3 * i + 2]);
    palette.unlock();
}

void eff3::play()
{
    uppgradeobject(&obj);
    Gzxyrout(&obj);
    perspektive(&obj);
    Greadin(&obj);
    textrputpolys(&obj);

    // Glide: two units every other frame, turning after 70 steps.
    if (frame % 2 == 0) {
        counter++;
        obj.pos.z -= 2 * dir;
    }
    if (counter == 70) {
        dir = -dir;
        counter = 0;
    }
    if (frame == 400) {
        obj.rotspeed.x = 2;
        obj.rotspeed.y = 1;
    }
    letter(lettering, frame, 240, pixels);
    frame++;
}

void eff3::cube(object3D *o)
{
    o->nvert = 8;
    o->npoly = 12;
    o->rotspeed = {0, 0, 3};
    o->angle = {0, 0, 0};
    o->pos = {0, 0, -200};
    for (int i = 1; i <= 8; ++i)
        o->vert[i] = kCubeCorners[i - 1];
    for (int i = 1; i <= 12; ++i)
        for (int j = 1; j <= 3; ++j)
            o->poly[i].v[j] = kCubeFaces[i - 1].v[j - 1];
}

void eff3::preptexture(object3D *o)
{
    for (int i = 1; i <= 12; ++i)
        for (int j = 1; j <= 3; ++j)
            o->poly[i].t[j] = kCubeFaces[i - 1].t[j - 1];
}

void eff3::textrputpolys(object3D *o)
{
    if (nvisible > 0)
        QUICKSORT(1, nvisible, o);
    for (int k = nvisible; k >= 1; --k) {
        polygon *tri = &o->poly[o->sortlist[k].poly];
        if (tri->state == 2)
            texpolygon(tri, pixels);
    }
}

void eff3::texpolygon(polygon *tri, unsigned char *buf)
{
    Corner c[3];
    for (int j = 0; j < 3; ++j)
        c[j] = {tri->p[j + 1].x, tri->p[j + 1].y, tri->t[j + 1].x, tri->t[j + 1].y};

    // Sort by row; corners on the same row keep their order.
    const int order[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto &pair : order) {
        Corner &a = c[pair[0]];
        Corner &b = c[pair[1]];
        if (a.y > b.y) {
            xchange2(&a.x, &b.x, &a.y, &b.y);
            xchange2(&a.u, &b.u, &a.v, &b.v);
        }
    }

    walkedge(shortedge, c[0], c[1]);
    walkedge(longedge, c[0], c[2]);
    walkedge(shortedge, c[1], c[2]);

    const int first = c[0].y > kFirstRow ? c[0].y : kFirstRow;
    const int last = c[2].y < kLastRow ? c[2].y : kLastRow;
    for (int y = first; y <= last; ++y)
        drawspan(*this, y, shortedge[y], longedge[y], tri->texmap, buf);
}

void eff3::xchange2(int *a, int *b, int *c, int *d)
{
    int t = *a;
    *a = *b;
    *b = t;
    t = *c;
    *c = *d;
    *d = t;
}

void eff3::xchange(int *a, int *b, int *c, int *d, int *e, int *f)
{
    xchange2(a, b, c, d);
    int t = *e;
    *e = *f;
    *f = t;
}
