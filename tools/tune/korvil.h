// The show's own tune, composed as data: "korvil.xm".
#pragma once

#include "xmwriter.h"

namespace korvil {

// The whole song: 140 BPM, speed 6, 14 channels, four sections that start at
// orders 0, 11, 29 and 45, a close in order 60 and a two-order link back to
// the start.
xm::Module tune();

} // namespace korvil
