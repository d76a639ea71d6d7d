// libFuzzer entry point: see fuzz::pcx in harnesses.h.
#include "harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::pcx(data, size);
    return 0;
}
