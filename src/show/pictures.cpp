// The decoded pictures and the PCX decoder: plain code, no platform.
#include "show/pictures.h"

#include <cstring>

#include "show/embedded.h"

unsigned char Vpismo[kScreenBytes];
unsigned char pcxpalette[768];

void Vpcxloada(int limit, char *dest, const char *src, int srclen)
{
    if (srclen >= 768)
        std::memcpy(pcxpalette, src + srclen - 768, 768);
    if (limit < 0)
        return;
    if (limit > 65535) // the position counter is 16 bits wide
        limit = 65535;

    const auto *s = reinterpret_cast<const unsigned char *>(src);
    int in = 128;
    int p = 0;
    while (p < limit && in < srclen) {
        unsigned char b = s[in++];
        if ((b & 0xC0) == 0xC0) {
            if (in >= srclen)
                break; // a run byte without its value
            unsigned char v = s[in++];
            int n = b & 63;
            if (n > limit - p)
                n = limit - p; // a run may not spill past the limit
            std::memset(dest + p, v, n);
            p += n;
        } else {
            dest[p++] = static_cast<char>(b);
        }
    }
}

void decodeLetteringSheet()
{
    Vpcxloada(kScreenBytes, reinterpret_cast<char *>(Vpismo), reinterpret_cast<const char *>(pismo), pismo_size);
}
