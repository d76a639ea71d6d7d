// shaded-frames OUTDIR FRAME...
// Plays the shaded-solids part from its first frame and writes each listed
// frame to OUTDIR/shaded_NNNNN.png through the part's palette.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "eff2.h"
#include "embedded.h"
#include "main.h"
#include "png_writer.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTDIR FRAME...\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::set<int> wanted;
    // The set sorts the frames and drops repeats. Text that is not a number reads as frame 0.
    for (int i = 2; i < argc; ++i)
        wanted.insert(std::atoi(argv[i]));

    Vpcxloada(64000, reinterpret_cast<char *>(Vpismo), reinterpret_cast<const char *>(pismo),
              pismo_size);
    auto part = std::make_unique<eff2>();
    part->genpal();
    // One byte per pixel for the 320 by 200 frame.
    std::vector<unsigned char> buffer(64000);
    part->pixels = buffer.data();
    // Frames that are not wanted are played too, so the part reaches a listed frame through the
    // ones before it: asking for 10 and 50 plays 51 frames and writes two. The argument check
    // above leaves the set non-empty, which rbegin needs.
    for (int f = 0; f <= *wanted.rbegin(); ++f) {
        std::fill(buffer.begin(), buffer.end(), 0);
        part->play();
        if (!wanted.count(f))
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "/shaded_%05d.png", f);
        const std::string err =
            writeIndexedPng(dir + name, buffer.data(), 320, 200, part->getpal()->data());
        if (!err.empty()) {
            std::fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
    }
    return 0;
}
