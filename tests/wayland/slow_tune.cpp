// korviltane-slow-tune OUT.xm: writes a tune on which the show stays in its
// first part, the fire, for five and a half minutes: the part ends after
// order 10, and every order here lasts 30 s. Checks that look at the fire
// on screen then have time to spare on a loaded machine, where the show's
// own tune would move on to the next part after 38 s.
#include <cstdio>
#include <exception>

#include "xmwriter.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korviltane-slow-tune OUT.xm\n");
        return 2;
    }
    try {
        // 64 rows of 6 ticks at 32 BPM: 64 * 6 * 2.5 / 32 = 30 s an order.
        xm::writeFile(xm::testTuneModule(12, 64, 6, 32), argv[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korviltane-slow-tune: %s\n", e.what());
        return 1;
    }
    return 0;
}
