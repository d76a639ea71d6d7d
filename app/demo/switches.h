#pragma once
// The program's settings: on/off switches a listener sets in the
// environment, for the menu entry's actions and the terminal (the program
// itself takes no options). Read here, once, at the start; the show and the
// window are handed plain values.

#include <optional>
#include <string>
#include <string_view>

struct SwitchVariable {
    const char *name;
    const char *on;  // what "1" does, for the notice
    const char *off; // what "0" does
};

// "1" on, "0" or nothing at all off. Anything else gives nothing and
// `problem` says why, fit for one line on the terminal.
std::optional<bool> parseSwitch(const SwitchVariable &variable, std::string_view text, std::string &problem);

// The switch as the environment sets it: off when unset, and off with a
// one-line notice on standard error when its value is not one of those.
bool switchedOn(const SwitchVariable &variable);

// "Play full screen": the window opens covering the screen.
inline constexpr SwitchVariable kFullScreenSwitch{"KORVILTANE_FULLSCREEN", "full screen", "a window"};
// "Play with reduced flashing": the frame driver's reduced-flashing mode.
inline constexpr SwitchVariable kReduceFlashingSwitch{"KORVILTANE_REDUCE_FLASHING", "reduce flashing", "do not"};
