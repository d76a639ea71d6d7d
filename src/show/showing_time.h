#pragma once
// How long a frame takes from its start until it is on screen: drawing,
// copying to the console and showing it, the last of which is the
// display's work and varies from frame to frame. A part that ends starts
// its next frame at once, so this is also how long after the song position
// is read the next part's first frame is seen.

class ShowingTime {
public:
    static constexpr int kFrames = 15; // odd: the median is one of them

    // One more frame took `seconds`; a negative or unknown figure counts as 0.
    void add(double seconds);
    // The median of the last kFrames frames (fewer at the start, 0 before
    // any): a slow frame now and then, or a few frames held up by the
    // system, move it little.
    double typical() const;

private:
    double recent[kFrames] = {};
    int count = 0; // frames kept, up to kFrames
    int next = 0;  // where the next one goes
};
