#pragma once
// How long sound handed to SDL's audio takes to reach the listener. SDL
// cannot report it, so it comes from figures measured per SDL audio driver
// (the sound servers' own outputs report theirs); and the offset the
// listener may set for their own equipment, on every output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the listener may add, in milliseconds: a Bluetooth headset, say.
inline constexpr const char *kOffsetVariable = "KORVILTANE_AUDIO_OFFSET_MS";
inline constexpr int kOffsetLimitMs = 1000;

// Frames from hand-over to hearing on `driver`, as SDL names it, at `rate`
// frames a second with device buffers of `bufferFrames`. A driver not
// measured is taken to play a buffer once the one before it has played, as
// a double-buffered output does: one buffer.
int64_t driverDelayFrames(std::string_view driver, uint32_t bufferFrames, int rate);

// The listener's offset from the text of kOffsetVariable: a whole number of
// milliseconds, with an optional sign, within ±kOffsetLimitMs. Anything else
// gives nothing and `problem` says why, fit for one line on the terminal.
std::optional<int> parseOffsetMs(std::string_view text, std::string &problem);
