// Writes frames of the textured cube part as palettised PNGs for a look.
//   cubelook OUTDIR [pattern] [FRAME...]
// With "pattern" the portrait is replaced by a test card: an 8x8 grid of
// coloured cells with white lines, and the picture's top-left, top-right and
// bottom-left corners marked red, green and blue.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "show/eff3.h"
#include "show/embedded.h"
#include "show/pictures.h"
#include "capture/png_writer.h"

namespace {

// These indices lie above 1 to 64, which the grid cells use, so a mark never shares a colour with
// a cell.
constexpr int kRed = 250, kGreen = 251, kBlue = 252, kWhite = 255;

// Overwrites the effect's 128x128 texture and the matching entries of `colours`; the two must
// agree on the index formula. Texel u=40, v=20 falls in column 2, row 1, so it gets index 1 + 2 *
// 8 + 1 = 18, whose colour is red 95, green 63, blue 60.
void testCard(eff3 &fx, uint32_t *colours)
{
    for (int v = 0; v < 128; ++v)
        for (int u = 0; u < 128; ++u) {
            int c = 1 + (u / 16) * 8 + v / 16;
            if (u % 16 == 0 || v % 16 == 0 || u == 127 || v == 127)
                c = kWhite;
            // Tested after the grid lines so that the marks cover them. The bottom-right corner
            // stays plain, which lets a turned picture be told from a mirrored one.
            if (u < 12 && v < 12)
                c = kRed;
            else if (u > 115 && v < 12)
                c = kGreen;
            else if (u < 12 && v > 115)
                c = kBlue;
            fx.texbuf[v * 128 + u] = static_cast<unsigned char>(c);
        }
    for (int cu = 0; cu < 8; ++cu)
        for (int cv = 0; cv < 8; ++cv)
            colours[1 + cu * 8 + cv] = uint32_t(cu * 32 + 31) << 16 | uint32_t(cv * 32 + 31) << 8 | 60;
    colours[0] = 0;
    colours[240] = 0xD6D6C6;
    colours[kRed] = 0xFF0000;
    colours[kGreen] = 0x00FF00;
    colours[kBlue] = 0x0000FF;
    colours[kWhite] = 0xFFFFFF;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: cubelook OUTDIR [pattern] [FRAME...]\n");
        return 2;
    }
    const std::string outdir = argv[1];
    int arg = 2;
    const bool pattern = arg < argc && std::strcmp(argv[arg], "pattern") == 0;
    if (pattern)
        ++arg;
    // Sorted and free of duplicates, so the last element is the final frame to play.
    std::set<int> wanted;
    for (; arg < argc; ++arg)
        wanted.insert(std::atoi(argv[arg]));
    if (wanted.empty())
        wanted = {0, 60, 138, 300, 401, 420, 423, 500, 700};

    decodeLetteringSheet();
    auto fx = std::make_unique<eff3>();
    fx->genpal();
    uint32_t colours[256];
    // A copy, taken once genpal() has run: the test card recolours only this table, and every PNG
    // is written with it.
    std::memcpy(colours, fx->palette.data(), sizeof colours);
    if (pattern)
        testCard(*fx, colours);

    static unsigned char frame[64000];
    // play() is not given a frame number, so the frames before a wanted one are played as well,
    // just not written.
    for (int f = 0; f <= *wanted.rbegin(); ++f) {
        std::memset(frame, 0, sizeof frame);
        fx->pixels = frame;
        fx->play();
        if (wanted.count(f)) {
            char name[64];
            std::snprintf(name, sizeof name, "/cube-%04d.png", f);
            if (Status written = writeIndexedPng(outdir + name, frame, 320, 200, colours); written.failed()) {
                std::fprintf(stderr, "%s\n", written.message().c_str());
                return 1;
            }
            std::printf("frame %d: %d triangles drawn\n", f, fx->nvisible);
        }
    }
    return 0;
}
