// Writes one part's frames, as the native library draws them, to standard
// output: the 256 palette words (little-endian), then each frame's 64000
// indices. Usage: korviltane-webframes PART COUNT
// With "rand COUNT", writes the first COUNT values of rand() as a program
// that never seeds it gets them, one a line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "show/part_alone.h"

namespace {

void writeWords(const uint32_t *words, int n)
{
    for (int i = 0; i < n; ++i) {
        unsigned char b[4] = {static_cast<unsigned char>(words[i]), static_cast<unsigned char>(words[i] >> 8),
                              static_cast<unsigned char>(words[i] >> 16), static_cast<unsigned char>(words[i] >> 24)};
        std::fwrite(b, 1, 4, stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: korviltane-webframes PART COUNT\n");
        return 2;
    }
    if (std::string(argv[1]) == "rand") {
        for (int i = 0, n = std::atoi(argv[2]); i < n; ++i)
            std::printf("%d\n", std::rand());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const int part = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    if (part < 1 || part > kPartCount || count < 0) {
        std::fprintf(stderr, "part must be 1..4 and count not negative\n");
        return 2;
    }
    PartAlone frames(part - 1);
    writeWords(frames.colours(), kPaletteSize);
    for (int i = 0; i < count && frames.next(); ++i)
        std::fwrite(frames.pixels(), 1, kScreenBytes, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
