#pragma once
// Whether the show opens full screen from the start: the menu entry's
// "Play full screen" action, or a listener at a terminal, asks for it
// through an environment variable. The program itself takes no options.

#include <optional>
#include <string>
#include <string_view>

inline constexpr const char *kFullScreenVariable = "KORVILTANE_FULLSCREEN";

// The choice from the text of kFullScreenVariable: "1" full screen, "0" or
// nothing at all a window. Anything else gives nothing and `problem` says
// why, fit for one line on the terminal.
std::optional<bool> parseFullScreen(std::string_view text, std::string &problem);
