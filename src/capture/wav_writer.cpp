/*
 * Streams samples behind a header that at first claims zero data bytes, since the length is known
 * only at the end. write() adds up the bytes, and complete() seeks back to put the real sizes in
 * and closes the file. Only then may commit() move it into place.
 */
#include "capture/wav_writer.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Low byte first, as WAV requires, whatever the machine's own byte order.
void put16(uint8_t *p, uint16_t v)
{
    p[0] = v & 0xFF;
    p[1] = v >> 8;
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (v >> (8 * i)) & 0xFF;
}

// The 44-byte RIFF header of a 16-bit stereo PCM file.
void header(uint8_t *h, int rate, uint32_t dataBytes)
{
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its first 8 bytes: 44 - 8 = 36, plus the data.
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);              // PCM
    put16(h + 22, 2);              // channels
    put32(h + 24, rate);
    put32(h + 28, rate * 4);       // bytes per second
    put16(h + 32, 4);              // bytes per frame
    put16(h + 34, 16);             // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
}

} // namespace

WavWriter::~WavWriter()
{
    abandon();
}

Status WavWriter::failure()
{
    // The message is built first, because abandoning the file may change errno.
    Status failed = name + ": " + std::strerror(errno);
    abandon();
    return failed;
}

Status WavWriter::open(const std::string &path, int sampleRate)
{
    name = path;
    rate = sampleRate;
    dataBytes = 0;
    if (Status opened = out.open(path); opened.failed())
        return opened;
    uint8_t h[44];
    header(h, rate, 0);
    if (std::fwrite(h, 1, sizeof h, out.stream()) != sizeof h)
        return failure();
    return {};
}

Status WavWriter::write(const int16_t *interleaved, size_t frames)
{
    std::FILE *file = out.stream();
    if (!file)
        return name + ": not open for writing";
    uint8_t buf[4096];
    size_t done = 0;
    while (done < frames) {
        // At 4 bytes per frame the buffer holds 1024 frames, so longer input goes out in pieces.
        size_t n = std::min(frames - done, sizeof buf / 4);
        for (size_t i = 0; i < n * 2; ++i)
            put16(buf + 2 * i, static_cast<uint16_t>(interleaved[done * 2 + i]));
        if (std::fwrite(buf, 4, n, file) != n)
            return failure();
        done += n;
    }
    dataBytes += uint64_t(frames) * 4;
    // The RIFF size is 32-bit and 36 more than the data, so a larger total would wrap; errno is
    // set by hand because failure() takes its cause from there.
    if (dataBytes > 0xFFFFFFFFull - 36) {
        errno = EFBIG;
        return failure();
    }
    return {};
}

Status WavWriter::complete()
{
    std::FILE *file = out.stream();
    if (!file)
        return name + ": not open for writing";
    uint8_t h[44];
    header(h, rate, static_cast<uint32_t>(dataBytes));
    // The temporary file is a regular file of ours: the seek back works.
    if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file) != sizeof h)
        return failure();
    return out.close();
}

Status WavWriter::commit()
{
    return out.commit();
}

Status WavWriter::finish()
{
    return complete().then([&] { return commit(); });
}

void WavWriter::abandon()
{
    out.abandon();
}
