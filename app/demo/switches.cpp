/*
 * Turns an environment variable's text into an on or off answer, with the parsing kept apart from
 * the lookup and the notice.
 */
#include "demo/switches.h"

#include <cstdio>
#include <cstdlib>

std::optional<bool> parseSwitch(const SwitchVariable &variable, std::string_view text, std::string &problem)
{
    // Cleared first, so a caller reusing the string never sees an earlier call's message.
    problem.clear();
    if (text == "1")
        return true;
    if (text == "0" || text.empty())
        return false;
    problem = std::string(variable.name) + " ignored: it must be 1 (" + variable.on + ") or 0 (" + variable.off + ")";
    return std::nullopt;
}

bool switchedOn(const SwitchVariable &variable)
{
    const char *text = std::getenv(variable.name);
    if (!text)
        return false;
    std::string problem;
    const std::optional<bool> on = parseSwitch(variable, text, problem);
    if (!on)
        std::fprintf(stderr, "korviltane: %s\n", problem.c_str());
    return on.value_or(false);
}
