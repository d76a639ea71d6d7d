// korviltane-tune: writes the show's tune and measures tunes.
//
//   korviltane-tune [out.xm]               write the tune (data/korvil.xm)
//   korviltane-tune --timeline file.xm     start time of every order
//   korviltane-tune --levels file.xm       peak and longest quiet stretch at 48 kHz
//   korviltane-tune --wav file.xm out.wav  render one pass at 48 kHz
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "korvil.h"
#include "tune_meter.h"

namespace {

constexpr int kRate = 48000;

// The positions at which the show moves on, and the part each range is.
struct Part {
    int firstOrder;
    const char *name;
};
constexpr Part kParts[] = {{0, "fire"}, {11, "shaded solids"}, {29, "textured cube"}, {45, "plasma"}, {61, "after the show"}};

int timeline(const std::string &path)
{
    const auto starts = tunemeter::orderStartTimes(tunemeter::readFile(path));
    const int orders = static_cast<int>(starts.size());
    for (int o = 0; o < orders; ++o) {
        for (const Part &p : kParts)
            if (p.firstOrder == o)
                std::printf("-- %s\n", p.name);
        std::printf("order %3d  %8.3f s\n", o, starts[o]);
    }
    for (std::size_t i = 0; i + 1 < std::size(kParts); ++i) {
        const int a = kParts[i].firstOrder, b = kParts[i + 1].firstOrder;
        if (b < orders)
            std::printf("%-14s orders %2d..%2d  %6.2f s\n", kParts[i].name, a, b - 1, starts[b] - starts[a]);
    }
    return 0;
}

int levels(const std::string &path)
{
    const tunemeter::Levels l = tunemeter::measureLevels(tunemeter::render(tunemeter::readFile(path), kRate), kRate);
    std::printf("length %.2f s, peak %.2f dBFS, longest stretch below -40 dBFS RMS: %.2f s (from %.2f s)\n",
                l.seconds, l.peakDb, l.longestQuiet, l.quietStart);
    return 0;
}

int writeWav(const std::string &path, const std::string &out)
{
    const auto bytes = tunemeter::wav(tunemeter::render(tunemeter::readFile(path), kRate), kRate);
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return f ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const std::string a1 = argc > 1 ? argv[1] : "";
        if (a1 == "--timeline" && argc == 3)
            return timeline(argv[2]);
        if (a1 == "--levels" && argc == 3)
            return levels(argv[2]);
        if (a1 == "--wav" && argc == 4)
            return writeWav(argv[2], argv[3]);
        if (argc <= 2 && (a1.empty() || a1[0] != '-')) {
            xm::writeFile(korvil::tune(), a1.empty() ? "data/korvil.xm" : a1);
            return 0;
        }
        std::fprintf(stderr, "usage: korviltane-tune [out.xm] | --timeline f.xm | --levels f.xm | --wav f.xm out.wav\n");
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korviltane-tune: %s\n", e.what());
        return 1;
    }
}
