#pragma once
// Every timestamp of the sync test, from every recorder and watcher, is
// CLOCK_MONOTONIC in nanoseconds, the clock the sound servers run on too.

#include <cstdint>
#include <ctime>

inline int64_t monotonicNanos()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

constexpr int kSyncRate = 48000;
constexpr int kSyncChannels = 2;
constexpr int kFrameBytes = kSyncChannels * int(sizeof(float));
