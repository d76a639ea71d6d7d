#pragma once
// The window watcher of the sync test (watch_window.cpp).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

inline constexpr int kWatchedParts = 4;

// Which part a picture belongs to, from the colours only one part's
// palette has.
class PartColours {
public:
    explicit PartColours(const uint32_t (&palettes)[kWatchedParts][256]);
    // The part whose own colours fill most of `pixels` (0x..RRGGBB), if
    // enough of them do; -1 otherwise (a black frame, say).
    int classify(const uint32_t *pixels, size_t count) const;

private:
    std::vector<uint8_t> owner; // by colour: the one part using it, else kWatchedParts
};

// Waits for the window titled `title` on $DISPLAY, then looks at it every
// 2 ms and writes a line "S part before now" when a later part first shows:
// its first frame came between the look at `before` and the one at `now`
// (CLOCK_MONOTONIC ns). Returns 0 once `lastPart` showed, 1 if no window
// could be watched, 2 if the time ran out first.
int watchWindow(const char *title, const PartColours &colours, int lastPart, int timeoutSeconds, FILE *log);
