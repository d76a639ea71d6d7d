/*
 * Draws one effect's frames into memory with no console. begin() must have returned true before
 * frame() or palette() is called, as both use the effect it builds. Each frame is drawn on the
 * surface, copied out, and the surface cleared for the next.
 */
#include "part_frames.h"

#include <cstdlib>
#include <cstring>

#include "eff1.h"
#include "eff2.h"
#include "eff3.h"
#include "eff4.h"
#include "embedded.h"
#include "main.h"

namespace {

std::unique_ptr<eff> makeEffect(int part)
{
    switch (part) {
    case 1: return std::make_unique<eff1>();
    case 2: return std::make_unique<eff2>();
    case 3: return std::make_unique<eff3>();
    case 4: return std::make_unique<eff4>();
    }
    return nullptr;
}

} // namespace

bool PartFrames::begin(int part)
{
    // Comes before the effect is built, so every run starts from the same random sequence.
    std::srand(1);
    effect = makeEffect(part);
    if (!effect)
        return false;
    Vpcxloada(64000, reinterpret_cast<char *>(Vpismo), reinterpret_cast<const char *>(pismo), pismo_size);
    effect->genpal();
    surface = std::make_unique<Surface>(320, 200, Format(8));
    surface->palette(*effect->getpal());
    shown = std::make_unique<uint8_t[]>(64000);
    return true;
}

const uint8_t *PartFrames::frame()
{
    effect->setsurface(surface.get());
    effect->play();
    surface->unlock();
    // Copied because the surface is cleared before returning.
    std::memcpy(shown.get(), surface->bytes(), 64000);
    surface->clear();
    return shown.get();
}

const uint32_t *PartFrames::palette() const
{
    return effect->getpal()->data();
}
