/*
 * Keeps the latest times in a ring and takes their median from a copy, because nth_element
 * reorders what it searches.
 */
#include "show/showing_time.h"

#include <algorithm>

void ShowingTime::add(double seconds)
{
    recent[next] = seconds > 0.0 ? seconds : 0.0; // a NaN fails the test as well
    next = (next + 1) % kFrames;
    count = std::min(count + 1, kFrames);
}

double ShowingTime::typical() const
{
    if (count == 0)
        return 0.0;
    double sorted[kFrames];
    std::copy(recent, recent + count, sorted);
    // An even count gives the upper middle: of 4 times, the third smallest.
    double *middle = sorted + count / 2;
    std::nth_element(sorted, middle, sorted + count);
    return *middle;
}
