#include "eff3.h"

#include <cstring>

// Placeholder until the part is written: a black frame.
eff3::eff3()
{
    std::strcpy(name, "3D2");
    frame = 0;
}

eff3::~eff3() = default;

void eff3::genpal()
{
    palette.lock();
    palette.unlock();
}

void eff3::play()
{
    frame++;
}
