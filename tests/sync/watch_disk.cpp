// SDL's disk driver writes each buffer the moment it takes it and then
// sleeps for the buffer's length: the file's growth is the output's clock.
#include "record.h"

#include "clock.h"
#include "stop_flag.h"

#include <sys/stat.h>

#include <ctime>

int watchDiskFile(const char *path, FILE *log)
{
    long long last = -1;
    const timespec pause{0, 500'000};
    std::fprintf(stderr, "recording\n");
    while (!stopRequested().load()) {
        struct stat st{};
        const int64_t before = monotonicNanos();
        if (::stat(path, &st) == 0 && st.st_size != last) {
            const int64_t after = monotonicNanos();
            last = st.st_size;
            // D: when the new size was seen (halfway through the look) and the size.
            std::fprintf(log, "D %lld %lld\n", (long long)((before + after) / 2), last);
        }
        nanosleep(&pause, nullptr);
    }
    return 0;
}
