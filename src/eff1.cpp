#include "eff1.h"

#include <cstring>

// Placeholder until the part is written: a black frame.
eff1::eff1()
{
    std::strcpy(name, "fire");
    frame = 0;
}

eff1::~eff1() = default;

void eff1::genpal()
{
    palette.lock();
    palette.unlock();
}

void eff1::play()
{
    frame++;
}
