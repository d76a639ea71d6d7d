#include "eff4.h"

#include <cstring>

// Placeholder until the part is written: a black frame.
eff4::eff4()
{
    std::strcpy(name, "Plasma");
    frame = 0;
}

eff4::~eff4() = default;

void eff4::genpal()
{
    palette.lock();
    palette.unlock();
}

void eff4::play()
{
    frame++;
}
