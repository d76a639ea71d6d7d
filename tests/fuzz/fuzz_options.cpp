// libFuzzer entry point: see fuzz::captureOptions in harnesses.h.
#include "harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::captureOptions(data, size);
    return 0;
}
