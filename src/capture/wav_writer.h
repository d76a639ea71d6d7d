#pragma once
// Streams 16-bit stereo PCM into a WAV file; the sizes in the header are
// filled in by finish(). A file that is not finished (an error, or the
// writer destroyed first) is deleted.

#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;
    ~WavWriter();

    // Returns an empty string on success, else what went wrong.
    std::string open(const std::string &path, int sampleRate);
    std::string write(const int16_t *interleaved, size_t frames);
    std::string finish();
    // Closes and deletes a file that was not finished: a WAV with a wrong
    // header is worse than none.
    void abandon();
    bool isOpen() const { return file != nullptr; }

private:
    std::string failure();
    std::FILE *file = nullptr;
    std::string name;
    int rate = 0;
    uint64_t dataBytes = 0;
};
