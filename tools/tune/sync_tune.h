// A short tune for timing the show against what is heard: it passes the
// song positions at which the show changes part within a quarter of a
// minute, and no stretch of its sound repeats, so that any window of it can
// be found again in a recording.
#pragma once

#include "xmwriter.h"

namespace xm {

// 62 orders, each its own pattern opening with a noise burst of its own
// (one of four noise samples at one of sixteen pitches, never the same pair
// twice), 60 ms rows: orders 0-10 take 0.36 s each, the rest 0.18 s, so
// orders 11, 29 and 45 start at 3.96, 7.2 and 10.08 s. Each `variant`
// (0 to 4) lengthens orders 11 and 29 by that many rows: the second and
// third change then fall at other places in their parts' frame periods
// (a row is 2.4 periods of the 25 ms parts, 1.6 of the 37 ms one), where
// with one tune they would follow from the first change's place.
Module syncTuneModule(int variant = 0);

} // namespace xm
