// Writes every harness's seeds into DIR/<harness>/, one file each, for the
// fuzzers to start from.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "seeds.h"

// Makes a folder per harness name under the one argument and writes that harness's seeds into it
// as numbered files; a rerun overwrites files of the same name and leaves others in place.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korv-fuzz-seeds DIR\n");
        return 2;
    }
    for (const char *name : fuzz::kHarnessNames) {
        const std::filesystem::path dir = std::filesystem::path(argv[1]) / name;
        std::filesystem::create_directories(dir);
        int n = 0;
        for (const auto &seed : fuzz::seeds(name)) {
            // Numbering restarts for each harness: seed-0, seed-1 and so on. Binary mode keeps
            // newline bytes untranslated.
            std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary);
            out.write(reinterpret_cast<const char *>(seed.data()), std::streamsize(seed.size()));
            if (!out) {
                std::fprintf(stderr, "korv-fuzz-seeds: cannot write into %s\n", dir.c_str());
                return 1;
            }
        }
    }
    return 0;
}
