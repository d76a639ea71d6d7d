#pragma once
// The recorders of the sync test. Each writes what the sink plays, as 48 kHz
// stereo float frames, to `audio`, and to `log` one line per event that ties
// those frames to the monotonic clock (the line formats are read by
// analysis.cpp). They run until SIGTERM or until the server goes away.

#include <cstdio>

int recordPulse(const char *source, FILE *audio, FILE *log);
int recordPipewire(const char *sink, FILE *audio, FILE *log);
// SDL's disk driver writes the sound to a file as it plays: its size, read
// every millisecond, is the clock.
int watchDiskFile(const char *path, FILE *log);
