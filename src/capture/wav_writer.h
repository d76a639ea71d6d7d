#pragma once
// Streams 16-bit stereo PCM into a WAV file; the sizes in the header are
// filled in at the end. The samples go to a temporary file beside the target
// (see OutputFile), moved into place only when complete: a WAV that is not
// finished (an error, or the writer destroyed first) leaves the target as it
// was.

#include <cstdint>
#include <string>

#include "capture/output_file.h"
#include "capture/status.h"

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;
    ~WavWriter();

    Status open(const std::string &path, int sampleRate);
    Status write(const int16_t *interleaved, size_t frames);
    // Completes the header and moves the file into place: complete(), then commit().
    Status finish();
    // Completes the header and closes the file, still under its temporary
    // name, pending(), until commit() moves it into place.
    Status complete();
    const std::string &pending() const { return out.pending(); }
    Status commit();
    // Removes the unfinished file: a WAV with a wrong header is worse than none.
    void abandon();
    bool isOpen() const { return out.stream() != nullptr; }

private:
    // The failure with the cause of the last one (errno); the file is abandoned.
    Status failure();
    OutputFile out;
    std::string name;
    int rate = 0;
    uint64_t dataBytes = 0;
};
