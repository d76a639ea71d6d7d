// rand() and srand() with the sequence the native build gets from the GNU C
// library, so the fire's seeds (rand, never seeded) come out the same in the
// browser. The C library of the WebAssembly build has a generator of its own;
// these definitions take its place at link time.
//
// The generator: an additive feedback over 34 words seeded by a
// multiplicative congruence, the first 310 outputs thrown away; each result
// is the new word shifted right by one.
#include <cstdint>
#include <cstdlib>

namespace {

struct NativeRand {
    int32_t r[34];
    int i = 0; // index of the oldest word, r[i] is output k-34

    void seed(unsigned s)
    {
        if (s == 0)
            s = 1;
        r[0] = static_cast<int32_t>(s);
        for (int k = 1; k < 31; ++k) {
            // 16807 * r[k-1] % 2147483647 without overflow (Schrage)
            int32_t hi = r[k - 1] / 127773;
            int32_t lo = r[k - 1] % 127773;
            int32_t word = 16807 * lo - 2836 * hi;
            r[k] = word < 0 ? word + 2147483647 : word;
        }
        for (int k = 31; k < 34; ++k)
            r[k] = r[k - 31];
        i = 0;
        for (int k = 0; k < 310; ++k)
            next();
    }

    uint32_t next()
    {
        // new = r[n-31] + r[n-3], with r[n-34] at slot i
        uint32_t word = static_cast<uint32_t>(r[(i + 3) % 34]) + static_cast<uint32_t>(r[(i + 31) % 34]);
        r[i] = static_cast<int32_t>(word);
        i = (i + 1) % 34;
        return word >> 1;
    }
};

NativeRand generator;
bool seeded = false;

} // namespace

extern "C" {

void srand(unsigned s)
{
    generator.seed(s);
    seeded = true;
}

int rand(void)
{
    if (!seeded)
        srand(1);
    return static_cast<int>(generator.next());
}

}
