#pragma once
// SIGTERM and SIGINT end a recorder or watcher cleanly: they set a flag its
// loop looks at, so the files it writes are complete.

#include <atomic>
#include <csignal>

inline std::atomic<bool> &stopRequested()
{
    static std::atomic<bool> flag{false};
    return flag;
}

inline void installStopHandlers()
{
    struct sigaction act{};
    act.sa_handler = [](int) { stopRequested().store(true); };
    sigaction(SIGTERM, &act, nullptr);
    sigaction(SIGINT, &act, nullptr);
}
