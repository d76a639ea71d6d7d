#pragma once
// The audio libraries print their own complaints about missing sound cards
// and servers straight to standard error while an output is probed; the
// player reports the outcome in one line instead, so those are sent to
// /dev/null meanwhile.

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

class StderrMuted {
public:
    StderrMuted()
    {
        std::fflush(stderr);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved >= 0 && ::dup2(null, 2) < 0) {
            ::close(saved);
            saved = -1;
        }
        ::close(null);
    }
    ~StderrMuted()
    {
        if (saved < 0)
            return;
        ::dup2(saved, 2);
        ::close(saved);
    }
    StderrMuted(const StderrMuted &) = delete;
    StderrMuted &operator=(const StderrMuted &) = delete;

private:
    int saved = -1;
};
