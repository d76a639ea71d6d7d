#include "show/eff4.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Only the low 8 bits of a phase ever index the table, so the phases are
// kept in -128..127: the same low bits as an unbounded sum, without the
// signed overflow a long run would reach.
int wrapphase(int phase, int step)
{
    return ((phase + step + 128) & 255) - 128;
}

// One 64-entry ramp: channel = base + (slope * j) / 63 for j = 0..63, the
// division truncating toward zero.
struct Ramp {
    int base[3];  // red, green, blue
    int slope[3];
};

constexpr Ramp ramps[4] = {
    {{0, 0, 0}, {41, 41, 41}},          // black to dark grey
    {{41, 41, 41}, {80, 80, 84}},       // to light grey
    {{121, 121, 125}, {-36, -34, 130}}, // to strong blue
    {{85, 87, 255}, {-85, -87, -255}},  // back to black
};

} // namespace

eff4::eff4()
{
    std::strcpy(name, "Plasma");
    frame = 0;
    phase4 = phase3 = phase2 = phase1 = 0;
    counter = 0;
    speed = -5;
    speedstep = 1;
    light = {0, 0, -1};
    viewdist = 400;
    sincosini();
    precalc();
    hvezda(&star);
    Ginitnorm(&star, &light, &lightdir);
    star.pos.z = -270;
    star.rotspeed = {3, 3, 3};
}

eff4::~eff4() = default;

void eff4::genpal()
{
    uint32_t *p = palette.lock();
    for (int r = 0; r < 4; ++r)
        for (int j = 0; j < 64; ++j) {
            uint32_t rgb = 0;
            for (int ch = 0; ch < 3; ++ch)
                rgb = rgb << 8 | uint32_t(ramps[r].base[ch] + ramps[r].slope[ch] * j / 63);
            p[r * 64 + j] = rgb;
        }
    palette.unlock();
}

// 80*|sin| over half a turn, with the show's value of pi; truncation
// keeps every entry within 0..79.
void eff4::precalc()
{
    for (int k = 0; k < 256; ++k)
        plasmatab[k] = static_cast<int>(80 * std::sin(kShowPi * std::abs(k - 128) * 0.00390625));
}

// The increments use the speed of the frame before any change; the speed
// climbs by one every 20 frames and turns round every tenth step, a
// 400-frame cycle between -5 and +5.
void eff4::advance(int f)
{
    const int s = speed;
    phase1 = wrapphase(phase1, 3 + s);
    phase2 = wrapphase(phase2, -5);
    phase3 = wrapphase(phase3, 3);
    phase4 = wrapphase(phase4, 3 * s);
    if (f % 20 == 0) {
        speed += speedstep;
        counter++;
        if (counter == 10) {
            speedstep = -speedstep;
            counter = 0;
        }
    }
}

void eff4::play()
{
    const int f = frame;
    advance(f);
    plasmatic();

    uppgradeobject(&star);
    zxyrout(&star);
    perspektive(&star);
    Greadin(&star);
    putWirepolys(&star, 121);

    letter(lettering, f, 128, pixels);
    frame++;
}

// A sum of exactly 255 is drawn as 0; sums above wrap to their low byte.
void eff4::plasmatic()
{
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            int v = plasmatab[(phase1 + x) & 255] + plasmatab[(phase2 + x) & 255] +
                    plasmatab[(phase3 + 2 * y) & 255] + plasmatab[(phase4 + y) & 255];
            if (v == 255)
                v = 0;
            vPixScr(x, y, static_cast<char>(v), pixels);
        }
}

// The same rotation and translation as the shaded pipeline's vertex pass,
// without the lighting normals: the wireframe needs no shades.
void eff4::zxyrout(object3D *o)
{
    float m[3][3];
    rotation(o, m);
    for (int i = 1; i <= o->nvert; ++i) {
        const float x = float(o->vert[i].x), y = float(o->vert[i].y), z = float(o->vert[i].z);
        o->rvert[i].x = m[0][0] * x + m[0][1] * y + m[0][2] * z + float(o->pos.x);
        o->rvert[i].y = m[1][0] * x + m[1][1] * y + m[1][2] * z + float(o->pos.y);
        o->rvert[i].z = m[2][0] * x + m[2][1] * y + m[2][2] * z + float(o->pos.z);
    }
}
