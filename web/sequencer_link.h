#pragma once
// The one place that knows the part sequencer's interface. show_web.cpp
// sees only ShowSequencer: begin, step, part, period.

#include "interim_parts.h"

using ShowSequencer = InterimSequencer;
