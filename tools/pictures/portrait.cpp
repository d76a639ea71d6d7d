// The texture portrait: a pale bald head with a red splash on its crown, on
// black. Painted as a height field (an egg-shaped head with brow, sockets,
// nose, cheeks, lips and chin modelled on it) lit from the upper left, with
// a little brush noise, then reduced to a palette of its own colours.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "image.h"

namespace {

constexpr int kSize = 128;
constexpr int kSuper = 4; // samples per pixel along each axis
constexpr int kLetterIndex = 240;
constexpr Rgb kLetterColour{214, 214, 198}; // the cube part's lettering
constexpr size_t kMinColours = 200;

struct Vec {
    double r, g, b;
};
Vec operator+(Vec a, Vec b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Vec operator*(Vec a, double k) { return {a.r * k, a.g * k, a.b * k}; }
Vec operator*(Vec a, Vec b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
Vec mix(Vec a, Vec b, double t) { return a * (1 - t) + b * t; }

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double smooth(double e0, double e1, double v)
{
    double t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
double gauss(double dx, double dy, double sx, double sy) { return std::exp(-(dx * dx / (sx * sx) + dy * dy / (sy * sy))); }

// A fixed integer hash, so the brush noise is the same on every run.
double hash01(int x, int y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return double(h) / 4294967296.0;
}

// Smooth value noise in 0..1 with cells of `cell` pixels.
double noise(double x, double y, double cell, uint32_t seed)
{
    double fx = x / cell, fy = y / cell;
    int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    double tx = smooth(0, 1, fx - ix), ty = smooth(0, 1, fy - iy);
    double a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
    double c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

// Head geometry (pixels).
constexpr double kCx = 64, kCy = 60, kRy = 50, kRx = 37, kDepth = 40;
constexpr double kEyeY = 61, kEyeDx = 15;
const double kEyeX[2] = {kCx - kEyeDx, kCx + kEyeDx};

// Half-width of the head at row y: round cranium, narrower jaw.
double headHalfWidth(double y)
{
    double v = (y - kCy) / kRy;
    if (std::abs(v) >= 1)
        return 0;
    return kRx * std::sqrt(1 - v * v) * (1 - 0.22 * smooth(0.15, 1.0, v));
}

// The sculpted parts of the face, added to the head's dome.
double faceRelief(double x, double y)
{
    double h = 0;
    h += 2.5 * gauss(x - kCx, y - 52, 22, 3.5); // brow ridge
    for (int s = 0; s < 2; ++s) {
        double ex = kEyeX[s], side = s ? 1 : -1;
        h -= 5.0 * gauss(x - ex, y - kEyeY, 8.5, 5.5);                 // socket
        double r = (x - ex) * (x - ex) / 36 + (y - kEyeY) * (y - kEyeY) / 10;
        if (r < 1)
            h += 2.2 * std::sqrt(1 - r);                                // eyeball
        h += 4.0 * gauss(x - kCx - side * 20, y - 77, 9, 9);           // cheek
        h -= 2.0 * gauss(x - kCx - side * 31, y - 50, 5, 9);           // temple
        h += 2.0 * gauss(x - kCx - side * 5.5, y - 85.5, 2.6, 2.2);      // nose wing
    }
    // Nose: a ridge growing towards the tip, ending above the lip.
    double t = smooth(54, 84, y) * (1 - smooth(84, 92, y));
    h += 6.0 * t * gauss(x - kCx, 0, 2.5 + 2.5 * t, 1);
    h += 4.0 * gauss(x - kCx, y - 83, 4.0, 4.5);
    h += 1.2 * gauss(x - kCx, y - 93, 3, 2);   // philtrum
    h += 2.0 * gauss(x - kCx, y - 96, 10, 1.8); // upper lip
    h += 2.6 * gauss(x - kCx, y - 100.5, 9, 2); // lower lip
    h -= 1.5 * gauss(x - kCx, y - 104, 8, 1.5); // under the lip
    h += 3.0 * gauss(x - kCx, y - 108, 9, 4);   // chin
    return h;
}

double headHeight(double x, double y)
{
    double w = headHalfWidth(y);
    if (w <= 0)
        return -1;
    double u = (x - kCx) / w, v = (y - kCy) / kRy;
    if (std::abs(u) >= 1)
        return -1;
    return kDepth * std::sqrt(1 - u * u) * std::pow(1 - v * v, 0.35) + faceRelief(x, y);
}

// The red splash on the crown: a ragged blot, droplets and one run.
double splashAmount(double x, double y)
{
    double dx = x - 70, dy = y - 25;
    double ang = std::atan2(dy, dx);
    double ragged = 10.5 + 3.0 * std::sin(5 * ang + 0.7) * 0.5 + 2.5 * (noise(ang * 9 + 20, 3, 1.0, 7) - 0.5) +
                    2.0 * std::pow(std::max(0.0, std::sin(7 * ang + 2.0)), 6);
    double a = smooth(ragged + 0.8, ragged - 0.8, std::hypot(dx, dy * 1.25));
    static const double drops[][3] = {{50, 22, 1.8}, {88, 16, 1.4}, {84, 36, 1.6}, {56, 35, 1.2},
                                      {92, 27, 1.0}, {47, 30, 0.9}, {76, 11, 1.1}};
    for (const auto &d : drops)
        a = std::max(a, smooth(d[2] + 0.6, d[2] - 0.6, std::hypot(x - d[0], y - d[1])));
    // A run down the forehead, thinning as it goes, with a bead at its end.
    if (y > 30 && y < 46) {
        double cx = 63 - (y - 30) * 0.15 + 0.5 * std::sin((y - 30) * 0.45), width = 1.6 - (y - 30) * 0.05;
        a = std::max(a, smooth(width + 0.5, width - 0.5, std::abs(x - cx)));
    }
    a = std::max(a, smooth(2.3, 1.3, std::hypot(x - 60.7, y - 46.5)));
    return a;
}

constexpr Vec kSkin{0.97, 0.81, 0.69};
constexpr Vec kFlush{0.90, 0.56, 0.49};
constexpr Vec kLip{0.76, 0.36, 0.35};
constexpr Vec kBrow{0.36, 0.25, 0.20};
constexpr Vec kEyeWhite{0.90, 0.87, 0.83};
constexpr Vec kIris{0.30, 0.44, 0.52};
constexpr Vec kBlood{0.62, 0.03, 0.04};

// Surface colour of the face before lighting.
Vec faceAlbedo(double x, double y)
{
    double flush = 0;
    for (int s = 0; s < 2; ++s) {
        double side = s ? 1 : -1;
        flush += 0.5 * gauss(x - kCx - side * 21, y - 80, 8, 7);
    }
    flush += 0.45 * gauss(x - kCx, y - 84, 5, 4);
    Vec c = mix(kSkin, kFlush, clamp01(flush));
    double lipTop = 95, lipBottom = 103;
    if (y > lipTop - 1 && y < lipBottom + 1)
        c = mix(c, kLip, smooth(11.5, 8, std::abs(x - kCx)) * smooth(lipTop - 1, lipTop + 1, y) *
                             smooth(lipBottom + 1, lipBottom - 1, y));
    // The mouth: a dark line, its corners turned slightly up.
    double mouthY = 98.3 - 0.02 * (x - kCx) * (x - kCx);
    c = mix(c, Vec{0.25, 0.08, 0.08}, smooth(11, 8.5, std::abs(x - kCx)) * smooth(1.0, 0.3, std::abs(y - mouthY)));
    for (int s = 0; s < 2; ++s) {
        double side = s ? 1 : -1;
        c = mix(c, Vec{0.22, 0.10, 0.09}, smooth(1.3, 0.5, std::hypot((x - kCx - side * 3.5) / 1.4, y - 87.5)));
        double ex = kEyeX[s];
        // Brow: an arch above the eye, thicker towards the nose.
        double bx = (x - ex) * side;
        double browY = 52.5 - 2.2 * gauss(bx - 1, 0, 6, 1) + 0.06 * bx;
        double thick = 1.3 - 0.05 * bx;
        c = mix(c, kBrow, smooth(9.5, 7, std::abs(bx - 0.5)) * smooth(thick + 0.4, thick - 0.4, std::abs(y - browY)) *
                              (0.75 + 0.25 * noise(x * 3, y * 3, 1, 11)));
        // The crease of the upper lid, a soft shadow arching over the eye.
        double crease = (x - ex) * (x - ex) / 49 + (y - kEyeY + 1.5) * (y - kEyeY + 1.5) / 16;
        c = mix(c, Vec{0.55, 0.36, 0.32}, 0.45 * smooth(0.75, 1.0, crease) * smooth(1.35, 1.0, crease) *
                                              smooth(kEyeY - 1, kEyeY - 3, y));
        // Eye: white, iris, pupil, lid line.
        double r = (x - ex) * (x - ex) / 36 + (y - kEyeY) * (y - kEyeY) / 7.5;
        if (r < 1.2) {
            Vec eye = kEyeWhite;
            double ir = std::hypot(x - ex - 0.6, y - kEyeY);
            eye = mix(eye, kIris, smooth(2.9, 2.3, ir));
            eye = mix(eye, Vec{0.03, 0.03, 0.04}, smooth(1.4, 0.9, ir));
            double lid = smooth(0.6, 0.95, r) + smooth(kEyeY - 1.3, kEyeY - 3, y) * 0.8;
            eye = mix(eye, Vec{0.28, 0.15, 0.13}, clamp01(lid));
            c = mix(c, eye, smooth(1.2, 0.9, r));
        }
    }
    return c;
}

struct Light {
    Vec diffuse, ambient;
    double specular;
};

// Soft wrapped Lambert light from the upper left, with a warm tint where
// light turns to shadow, and a highlight.
Vec shade(Vec albedo, double nx, double ny, double nz, double gloss, double shine)
{
    const double lx = -0.55, ly = -0.62, lz = 0.56;
    double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    nx /= len, ny /= len, nz /= len;
    double d = nx * lx + ny * ly + nz * lz;
    double wrap = clamp01((d + 0.25) / 1.25);
    double hx = lx, hy = ly, hz = lz + 1;
    double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
    double highlight = std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / hl), shine) * gloss;
    Vec light = Vec{1.0, 0.95, 0.88} * (wrap * 1.05) + Vec{0.10, 0.06, 0.06};
    Vec warm = Vec{0.20, 0.05, 0.02} * (gauss(wrap - 0.3, 0, 0.2, 1) * 0.8);
    // Shading deepens towards the rim so the head rounds off into the dark.
    double rim = smooth(0.0, 0.45, nz);
    return (albedo * light + albedo * warm) * (0.35 + 0.65 * rim) + Vec{1.0, 0.95, 0.9} * highlight;
}

Vec normalShade(double (*height)(double, double), double x, double y, Vec albedo, double gloss, double shine,
                double lift)
{
    const double e = 0.35;
    auto h = [&](double px, double py) { return height(px, py) + lift; };
    double hx = (h(x + e, y) - h(x - e, y)) / (2 * e);
    double hy = (h(x, y + e) - h(x, y - e)) / (2 * e);
    return shade(albedo, -hx, -hy, 1.0, gloss, shine);
}

double earHeight(double x, double y)
{
    double side = x < kCx ? -1 : 1;
    double ex = kCx + side * 38.5, ey = 70;
    double r = (x - ex) * (x - ex) / 42 + (y - ey) * (y - ey) / 150;
    if (r >= 1)
        return -1;
    double bowl = 2.2 * gauss(x - ex + side * 0.5, y - ey + 1, 2.5, 6);
    return 5 * std::sqrt(1 - r) - bowl;
}

double neckHeight(double x, double /*y*/)
{
    double u = (x - kCx) / 19;
    return std::abs(u) < 1 ? 18 * std::sqrt(1 - u * u) : -1;
}

// One sample of the painting.
Vec paint(double x, double y)
{
    double noiseA = noise(x, y, 3.0, 1) - 0.5, noiseB = noise(x, y, 9.0, 2) - 0.5;
    double brush = 1 + 0.05 * noiseA + 0.06 * noiseB;
    if (headHeight(x, y) >= 0) {
        Vec c = faceAlbedo(x, y) * brush;
        double blood = splashAmount(x, y);
        Vec skin = normalShade(headHeight, x, y, c, 0.22, 18, 0);
        if (blood <= 0)
            return skin;
        Vec red = kBlood * (1 + 0.12 * noiseA);
        Vec wet = normalShade([](double px, double py) { return headHeight(px, py) + 1.5 * splashAmount(px, py); },
                              x, y, red, 0.75, 40, 0);
        return mix(skin, wet, blood);
    }
    if (earHeight(x, y) >= 0) {
        Vec c = mix(kSkin, kFlush, 0.45) * brush;
        // The ear sits behind the cheek: darker towards the head.
        return normalShade(earHeight, x, y, c, 0.1, 12, 0) * 0.85;
    }
    if (y > 95 && neckHeight(x, y) >= 0) {
        Vec c = mix(kSkin, kFlush, 0.2) * brush;
        double fade = smooth(127, 108, y) * 0.55;
        return normalShade(neckHeight, x, y, c, 0.05, 10, 0) * fade;
    }
    return {0, 0, 0};
}

// ---- Palette reduction ------------------------------------------------------

using Colour = std::array<int, 3>;

int distance2(const Colour &a, const Colour &b)
{
    int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// Median cut: splits the box with the widest channel range at its median
// until there are `want` boxes; each box gives its mean colour.
std::vector<Colour> medianCut(std::vector<Colour> colours, size_t want)
{
    struct Box {
        size_t begin, end;
    };
    auto range = [&](const Box &b, int &axis) {
        int best = -1;
        for (int a = 0; a < 3; ++a) {
            auto [lo, hi] = std::minmax_element(colours.begin() + long(b.begin), colours.begin() + long(b.end),
                                                [a](const Colour &p, const Colour &q) { return p[a] < q[a]; });
            if ((*hi)[a] - (*lo)[a] > best)
                best = (*hi)[a] - (*lo)[a], axis = a;
        }
        return best;
    };
    std::vector<Box> boxes{{0, colours.size()}};
    while (boxes.size() < want) {
        size_t pick = 0;
        int pickRange = -1, pickAxis = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            int axis = 0, r = range(boxes[i], axis);
            if (boxes[i].end - boxes[i].begin > 1 && r > pickRange)
                pick = i, pickRange = r, pickAxis = axis;
        }
        if (pickRange <= 0)
            break;
        Box b = boxes[pick];
        auto first = colours.begin() + long(b.begin), last = colours.begin() + long(b.end);
        std::stable_sort(first, last, [pickAxis](const Colour &p, const Colour &q) { return p[pickAxis] < q[pickAxis]; });
        size_t mid = b.begin + (b.end - b.begin) / 2;
        boxes[pick] = {b.begin, mid};
        boxes.push_back({mid, b.end});
    }
    std::vector<Colour> out;
    for (const Box &b : boxes) {
        long sum[3] = {0, 0, 0};
        for (size_t i = b.begin; i < b.end; ++i)
            for (int a = 0; a < 3; ++a)
                sum[a] += colours[i][a];
        long n = long(b.end - b.begin);
        out.push_back({int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n), int((sum[2] + n / 2) / n)});
    }
    return out;
}

size_t nearest(const std::vector<Colour> &pal, const Colour &c)
{
    size_t best = 0;
    for (size_t i = 1; i < pal.size(); ++i)
        if (distance2(pal[i], c) < distance2(pal[best], c))
            best = i;
    return best;
}

} // namespace

bool makePortrait(IndexedImage &img)
{
    std::vector<Colour> painted(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            Vec sum{0, 0, 0};
            for (int j = 0; j < kSuper; ++j)
                for (int i = 0; i < kSuper; ++i)
                    sum = sum + paint(x + (i + 0.5) / kSuper, y + (j + 0.5) / kSuper);
            sum = sum * (1.0 / (kSuper * kSuper));
            painted[size_t(y) * kSize + x] = {int(clamp01(sum.r) * 255 + 0.5), int(clamp01(sum.g) * 255 + 0.5),
                                              int(clamp01(sum.b) * 255 + 0.5)};
        }

    // Black stays index 0; the painted colours share the other entries
    // except the lettering's, ordered dark to light.
    std::vector<Colour> lit;
    for (const Colour &c : painted)
        if (c != Colour{0, 0, 0})
            lit.push_back(c);
    std::vector<Colour> colours = medianCut(lit, 254);
    std::stable_sort(colours.begin(), colours.end(), [](const Colour &a, const Colour &b) {
        return a[0] * 299 + a[1] * 587 + a[2] * 114 < b[0] * 299 + b[1] * 587 + b[2] * 114;
    });
    std::vector<Colour> candidates{{0, 0, 0}};
    candidates.insert(candidates.end(), colours.begin(), colours.end());
    std::vector<int> indexOf(candidates.size());
    int next = 1;
    for (size_t i = 1; i < candidates.size(); ++i) {
        if (next == kLetterIndex)
            ++next;
        indexOf[i] = next++;
    }

    img.palette.fill(Rgb{});
    for (size_t i = 1; i < candidates.size(); ++i)
        img.palette[indexOf[i]] = {uint8_t(candidates[i][0]), uint8_t(candidates[i][1]), uint8_t(candidates[i][2])};
    img.palette[kLetterIndex] = kLetterColour;

    std::array<bool, 256> used{};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            int index = indexOf[nearest(candidates, painted[size_t(y) * kSize + x])];
            img.at(x, y) = uint8_t(index);
            used[index] = true;
        }
    size_t distinct = size_t(std::count(used.begin(), used.end(), true));
    if (distinct < kMinColours) {
        std::fprintf(stderr, "portrait uses only %zu colours\n", distinct);
        return false;
    }
    return true;
}
