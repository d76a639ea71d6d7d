#pragma once
// How long sound handed to the audio device takes to reach the listener.
// SDL cannot report it, so it comes from figures measured per SDL audio
// driver, plus an offset the listener may set for their own equipment.

#include <optional>
#include <string>
#include <string_view>

// What the listener may add, in milliseconds: a Bluetooth headset, say.
inline constexpr const char *kOffsetVariable = "KORVILTANE_AUDIO_OFFSET_MS";
inline constexpr int kOffsetLimitMs = 1000;

// Milliseconds from hand-over to hearing on `driver`, as SDL names it; a
// driver not measured gets a middle value, wrong by less than either extreme.
int driverDelayMs(std::string_view driver);

// The listener's offset from the text of kOffsetVariable: a whole number of
// milliseconds, with an optional sign, within ±kOffsetLimitMs. Anything else
// gives nothing and `problem` says why, fit for one line on the terminal.
std::optional<int> parseOffsetMs(std::string_view text, std::string &problem);
