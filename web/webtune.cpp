// Writes a short synthetic tune for the page's browser tests.
// Usage: korviltane-webtune ORDERS ROWS SPEED BPM OUT.xm
// Every order lasts ROWS * SPEED * 2.5 / BPM seconds.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "xmwriter.h"

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: korviltane-webtune ORDERS ROWS SPEED BPM OUT.xm\n");
        return 2;
    }
    try {
        xm::writeFile(xm::testTuneModule(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]),
                                         std::atoi(argv[4])),
                      argv[5]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korviltane-webtune: %s\n", e.what());
        return 1;
    }
    return 0;
}
