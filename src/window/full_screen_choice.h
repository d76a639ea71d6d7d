#pragma once
// Whether the show opens full screen from the start: the menu entry's
// "Play full screen" action, or a listener at a terminal, asks for it
// through an environment variable. The program itself takes no options.

#include "show/switch_variable.h"

inline constexpr SwitchVariable kFullScreenSwitch{"KORVILTANE_FULLSCREEN", "full screen", "a window"};
