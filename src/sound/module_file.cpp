/*
 * Reads a tune file into memory and checks that the sizes it declares fit the bytes present.
 * readModuleFile() first has fileProblem() open, examine and read the file, then has
 * xmStructureProblem() send a Walker over the song header, the patterns and the instruments, in
 * that order. Each step gives an empty string on success or the cause as text, and the first cause
 * stops the later steps. The walk follows sizes only; pattern and sample contents are not decoded.
 */
#include "sound/module_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <new>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Layout of an Extended Module, version 1.04. Offsets count from the start
// of the file; sizes in bytes.
constexpr char kSignature[] = "Extended Module: ";
constexpr size_t kSignatureLength = sizeof kSignature - 1;
constexpr size_t kEndOfTextAt = 37;          // holds 0x1A
constexpr uint8_t kEndOfText = 0x1A;
constexpr size_t kVersionAt = 58;
constexpr size_t kHeaderSizeAt = 60;         // the song header's size counts from here
constexpr size_t kSongLengthAt = 64;
constexpr size_t kPatternCountAt = 70;
constexpr size_t kInstrumentCountAt = 72;
constexpr size_t kOrderTableAt = 80;
constexpr uint16_t kVersion = 0x0104;
constexpr size_t kMaxOrders = 256;
constexpr size_t kPatternHeaderSize = 9;     // size, packing, rows, packed size
constexpr size_t kPackedSizeAt = 7;          // within a pattern header
constexpr size_t kInstrumentSampleCountAt = 27;
constexpr size_t kInstrumentHeaderWithCount = 29;
constexpr size_t kSampleHeaderSize = 40;     // fixed, whatever the instrument says

// Built byte by byte, so a field may sit at any alignment and the host's byte order does not
// matter.
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string truncated(uint64_t needed, size_t size)
{
    return "truncated (header says " + std::to_string(needed) + " bytes, file has " + std::to_string(size) + ")";
}

std::string hex2(unsigned v)
{
    // Two digits even for a small value, so version 0x0103 reads "1.03".
    static const char digits[] = "0123456789abcdef";
    return {digits[v >> 4 & 15], digits[v & 15]};
}

// Follows the declared sizes through the file; 64-bit sums cannot overflow
// from 32-bit fields.
class Walker {
public:
    Walker(const uint8_t *data, size_t size) : data(data), size(size) {}

    std::string songHeader();
    std::string patterns(unsigned count);
    std::string instruments(unsigned count);

private:
    bool have(uint64_t end) const { return end <= size; }

    const uint8_t *data;
    size_t size;
    // Where the next block starts. Each step that succeeds leaves it at or below `size`, and the
    // next step builds on that.
    uint64_t pos = 0;
};

std::string Walker::songHeader()
{
    // Only the bytes present are compared, so a 10-byte file holding "Extended M" passes here and
    // is reported below as truncated, not as another format.
    size_t prefix = std::min(size, kSignatureLength);
    if (std::memcmp(data, kSignature, prefix) != 0 || (size > kEndOfTextAt && data[kEndOfTextAt] != kEndOfText))
        return "not an Extended Module (XM) file";
    if (!have(kOrderTableAt))
        return truncated(kOrderTableAt, size);
    unsigned version = le16(data + kVersionAt);
    if (version != kVersion)
        return "unsupported XM version " + std::to_string(version >> 8) + "." + hex2(version & 0xff) +
               " (only 1.04 can be played)";
    unsigned songLength = le16(data + kSongLengthAt);
    if (songLength > kMaxOrders)
        return "damaged (song length " + std::to_string(songLength) + ", at most 256)";
    if (!have(kOrderTableAt + songLength))
        return truncated(kOrderTableAt + songLength, size);
    // The size counts from its own field: a value of 276 puts the first pattern at 60 + 276 = 336.
    pos = kHeaderSizeAt + uint64_t(le32(data + kHeaderSizeAt));
    if (!have(pos))
        return truncated(pos, size);
    return "";
}

std::string Walker::patterns(unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        if (!have(pos + kPatternHeaderSize))
            return truncated(pos + kPatternHeaderSize, size);
        uint32_t headerSize = le32(data + pos);
        if (headerSize < kPatternHeaderSize)
            return "damaged (pattern " + std::to_string(i) + " has a header of " + std::to_string(headerSize) +
                   " bytes, at least 9 expected)";
        // The packed size lies within the 9 bytes checked above. A 9-byte header with 200 packed
        // bytes moves the walk on by 209; a longer header is skipped whole.
        pos += headerSize + uint64_t(le16(data + pos + kPackedSizeAt));
        if (!have(pos))
            return truncated(pos, size);
    }
    return "";
}

std::string Walker::instruments(unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        if (!have(pos + 4))
            return truncated(pos + 4, size);
        // The size field alone takes 4 bytes, so a smaller figure counts as 4 and the walk still
        // moves forward.
        uint32_t headerSize = std::max<uint32_t>(le32(data + pos), 4);
        uint64_t headerEnd = pos + headerSize;
        if (!have(headerEnd))
            return truncated(headerEnd, size);
        // The two-byte count ends at offset 29; a shorter header has no room for it and counts as
        // having no samples.
        unsigned samples = headerSize >= kInstrumentHeaderWithCount ? le16(data + pos + kInstrumentSampleCountAt) : 0;
        uint64_t dataStart = headerEnd + uint64_t(samples) * kSampleHeaderSize;
        if (!have(dataStart))
            return truncated(dataStart, size);
        // The sample headers stand together ahead of all the data, each beginning with its
        // sample's length. At most 65535 lengths of 32 bits add up to less than 2^48.
        uint64_t dataLength = 0;
        for (unsigned s = 0; s < samples; ++s)
            dataLength += le32(data + headerEnd + s * kSampleHeaderSize);
        pos = dataStart + dataLength;
        if (!have(pos))
            return truncated(pos, size);
    }
    return "";
}

std::string lowered(const char *text)
{
    std::string s = text;
    if (!s.empty())
        s[0] = char(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

std::string openProblem(const std::string &path, int error)
{
    switch (error) {
    case ENOENT:
        return path.find('/') == std::string::npos ? "no such file in the current directory" : "no such file";
    case EACCES:
        return "permission denied";
    case ENOTDIR:
        return "a folder on its path is not a directory";
    default:
        return "cannot be opened (" + lowered(std::strerror(error)) + ")";
    }
}

std::string tooLarge(uint64_t size)
{
    return "too large (" + std::to_string(size) + " bytes; a tune is at most " +
           std::to_string(kMaxModuleBytes >> 20) + " MiB)";
}

// Reads everything from `fd`, a regular file of `expected` bytes when it was
// looked at, but never more than kMaxModuleBytes: a file that grows past the
// bound meanwhile is refused all the same. Gives "" or the cause.
std::string readAll(int fd, std::vector<uint8_t> &bytes, size_t expected)
{
    // The spare byte lets a file of the expected size reach its end without the buffer growing,
    // and shows when a file runs past the bound. It also keeps the buffer from being empty, which
    // doubling could never enlarge.
    bytes.resize(std::min(expected, kMaxModuleBytes) + 1);
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > kMaxModuleBytes)
                return tooLarge(got);
            bytes.resize(std::min(bytes.size() * 2, kMaxModuleBytes + 1));
        }
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        // A signal interrupted the read before any bytes came; nothing is lost by asking again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return "cannot be read (" + lowered(std::strerror(errno)) + ")";
        if (n == 0)
            break;
        got += size_t(n);
    }
    if (got > kMaxModuleBytes)
        return tooLarge(got);
    bytes.resize(got);
    return "";
}

std::string fileProblem(const std::string &path, std::vector<uint8_t> &bytes)
{
    // Non-blocking, so that a named pipe cannot hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return openProblem(path, errno);
    struct stat st {};
    std::string problem;
    // Asked of the open descriptor, not the path, so the type and size are those of the very file
    // that is read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0)
        problem = "cannot be read (" + lowered(std::strerror(errno)) + ")";
    else if (S_ISDIR(st.st_mode))
        problem = "is a directory";
    else if (!S_ISREG(st.st_mode))
        problem = "not a regular file";
    else if (uint64_t(st.st_size) > kMaxModuleBytes)
        problem = tooLarge(uint64_t(st.st_size));
    else {
        // Caught here so that the descriptor is still closed below and the caller gets a cause
        // like any other.
        try {
            problem = readAll(fd, bytes, size_t(st.st_size));
        } catch (const std::bad_alloc &) {
            problem = "not enough memory to read it";
        }
    }
    ::close(fd);
    if (problem.empty() && bytes.empty())
        problem = "file is empty";
    return problem;
}

} // namespace

std::string xmStructureProblem(const uint8_t *data, size_t size)
{
    if (size == 0)
        return "file is empty";
    Walker walk(data, size);
    std::string problem = walk.songHeader();
    // The counts at offsets 70 and 72 may be read only after songHeader() has found at least 80
    // bytes. Patterns go before instruments because the walk's position carries over.
    if (problem.empty())
        problem = walk.patterns(le16(data + kPatternCountAt));
    if (problem.empty())
        problem = walk.instruments(le16(data + kInstrumentCountAt));
    return problem;
}

std::string readModuleFile(const std::string &path, std::vector<uint8_t> &bytes)
{
    bytes.clear();
    std::string problem = fileProblem(path, bytes);
    if (problem.empty())
        problem = xmStructureProblem(bytes.data(), bytes.size());
    if (problem.empty())
        return "";
    // After a failure the caller is left with no bytes, so a refused or half-read file cannot be
    // taken for a tune.
    bytes = {};
    return path + ": " + problem;
}
