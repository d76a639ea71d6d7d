// libFuzzer entry point: see fuzz::xmStructure in harnesses.h.
#include "harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::xmStructure(data, size);
    return 0;
}
