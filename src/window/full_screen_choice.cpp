/*
 * Accepts only exact text, giving nullopt plus a message for anything else.
 */
#include "window/full_screen_choice.h"

std::optional<bool> parseFullScreen(std::string_view text, std::string &problem)
{
    problem.clear();
    if (text == "1")
        return true;
    // Empty text counts as 0, without complaint.
    if (text == "0" || text.empty())
        return false;
    problem = std::string(kFullScreenVariable) + " ignored: it must be 1 (full screen) or 0 (a window)";
    return std::nullopt;
}
