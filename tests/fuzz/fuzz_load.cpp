// libFuzzer entry point: see fuzz::load in harnesses.h.
#include "harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::load(data, size);
    return 0;
}
