// The shaded-solids part: two solids tumbling and breathing over a sine
// backdrop, with three words of lettering.
#include "show/eff2.h"

#include <cmath>
#include <cstring>

namespace {

// Pulses of one breathing half-cycle; then the movement reverses.
constexpr int kPulsesPerHalfCycle = 40;
constexpr int kFramesPerPulse = 30;

} // namespace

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
        const double t = kShowPi * i;
        // Red peaks at i = 228, where kShowPi, being just short of pi, keeps the sum slightly
        // below 256 and it truncates to 255. A full 256 would carry out of the red byte.
        const auto r = static_cast<uint32_t>(129.0 - 127.0 * std::sin(t / 152.0));
        const auto g = static_cast<uint32_t>(129.0 - 127.0 * std::sin(t / 300.0));
        const auto b = static_cast<uint32_t>(129.0 - 127.0 * std::sin(t / 200.0));
        entry[i] = (r << 16) | (g << 8) | b;
    }
    // Has to follow the loop, which also writes entry 1.
    entry[1] = 0xFFFFFF; // the lettering
    palette.unlock();
}

void eff2::play()
{
    // pixels is null until setsurface has run, so that call must come first.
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
    letter(lettering, frame, 1, pixels);

    if (frame % kFramesPerPulse == 0) {
        // Breathe: apexes out along their normals, the star one unit nearer.
        ++counter;
        star.pos.z -= dir;
        for (int i = 1; i <= obj.nvert; ++i) {
            const Point3Df &n = obj.vnorm[i];
            // The cast truncates toward zero, so a step of 0.7 moves nothing. It treats both signs
            // alike: while the normals stay unchanged, the pulses after a reversal undo the
            // earlier ones exactly.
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
    // The 40th pulse falls on frame 39 * 30 = 1170 and still uses the old direction; frame 1200 is
    // the first to move back. Without the reset, dir would flip every frame until the next pulse.
    if (counter == kPulsesPerHalfCycle) {
        dir = -dir;
        counter = 0;
    }
    frame++;
}
