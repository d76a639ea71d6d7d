#include "eff2.h"

#include <cstring>

// Placeholder until the part is written: a black frame.
eff2::eff2()
{
    std::strcpy(name, "3D1");
    frame = 0;
}

eff2::~eff2() = default;

void eff2::genpal()
{
    palette.lock();
    palette.unlock();
}

void eff2::play()
{
    frame++;
}
