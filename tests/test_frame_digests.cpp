// Every frame of the show pinned: each part run alone from a fresh start
// for at least as many frames as it draws in the whole show, and the whole
// show's WAV from the capture, against the digests in frame_digests.h.
//
// The frames were checked bit for bit against each part's definition when
// the table was made; a digest that differs now means a frame changed. To
// make the table anew after a change that is meant to alter frames:
//
//   KORV_WRITE_DIGESTS=1 build/tests/korviltane-tests --gtest_filter='FrameDigests.*'
//   cp build/frame_digests.h tests/frame_digests.h
//
// The run still compares (and fails on a difference); it only also writes
// the table it measured to the build folder, never over the checked-in one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "capture/show_capture.h"
#include "frame_digests.h"
#include "show/part_alone.h"

namespace fs = std::filesystem;

namespace {

// Frames per digest: a difference is named to within this many frames.
constexpr int kDigestBlock = 50;

// Frames each part is run alone for: what it draws in the whole show with
// the committed tune (kShowFrames, checked below) rounded up to whole
// blocks, and the cube to 3,000 frames, past both stretches where a face
// comes near the eye (frames 417-426 and 2,937-2,946). The last part draws
// no more than its frame cap.
constexpr int kPinnedFrames[kPartCount] = {1550, 1650, 3000, 1200};

// FNV-1a taken eight bytes at a time (words in the machine's byte order,
// little-endian wherever the show is built), with the bytes of a short tail
// one at a time: a word-wise step is a one-to-one map of the
// running value, so any single changed word changes the digest, and it is
// eight times fewer steps than FNV-1a byte by byte in the sanitizer build.
class Digest {
public:
    void add(const void *data, size_t size)
    {
        const auto *bytes = static_cast<const unsigned char *>(data);
        uint64_t words[1024];
        while (size >= 8) {
            const size_t n = std::min(size / 8, std::size(words));
            std::memcpy(words, bytes, n * 8);
            for (size_t i = 0; i < n; ++i)
                hash = (hash ^ words[i]) * kPrime;
            bytes += n * 8;
            size -= n * 8;
        }
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ bytes[i]) * kPrime;
    }
    uint64_t value() const { return hash; }

private:
    static constexpr uint64_t kPrime = 0x100000001b3u;
    uint64_t hash = 0xcbf29ce484222325u;
};

// The digest of a whole file, read in pieces of whole words.
uint64_t fileDigest(const fs::path &path, uint64_t &size)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> piece(1 << 16);
    Digest d;
    size = 0;
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
        d.add(piece.data(), size_t(in.gcount()));
        size += uint64_t(in.gcount());
    }
    return d.value();
}

bool writeTableWanted()
{
    const char *v = std::getenv("KORV_WRITE_DIGESTS");
    return v && std::strcmp(v, "1") == 0;
}

// Every part alone: the digest of each run of kDigestBlock frames (indices
// and palette of every frame in it), and how many frames it drew up to its
// pinned length (fewer only if the part ended first).
struct PartDigests {
    int frames = 0;
    std::vector<uint64_t> blocks;
};

PartDigests digestPart(int part, int length)
{
    PartDigests out;
    PartAlone alone(part);
    Digest block;
    while (out.frames < length && alone.next()) {
        block.add(alone.pixels(), size_t(kScreenWidth) * kScreenHeight);
        block.add(alone.colours(), 256 * sizeof(uint32_t));
        if (++out.frames % kDigestBlock == 0) {
            out.blocks.push_back(block.value());
            block = Digest();
        }
    }
    if (out.frames % kDigestBlock != 0)
        out.blocks.push_back(block.value());
    return out;
}

std::string hex(uint64_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%016" PRIx64 "u", v);
    return text;
}

// The table as frame_digests.h holds it, for KORV_WRITE_DIGESTS.
struct Measured {
    PartDigests parts[kPartCount];
    int showFrames[kPartCount]{};
    uint64_t wavBytes = 0;
    uint64_t wavDigest = 0;
};

std::string tableText(const Measured &m)
{
    std::ostringstream s;
    s << "#pragma once\n"
         "// The pinned digests of tests/test_frame_digests.cpp, as it writes them\n"
         "// with KORV_WRITE_DIGESTS=1 (see there). Do not edit by hand.\n\n"
         "#include <cstdint>\n\n"
         "// Frames each part draws in the whole show with the committed tune.\n"
         "inline constexpr int kShowFrames[4] = {";
    for (int p = 0; p < kPartCount; ++p)
        s << (p ? ", " : "") << m.showFrames[p];
    s << "};\n";
    s << "\n// Digests of every kDigestBlock frames of each part run alone.\n";
    for (int p = 0; p < kPartCount; ++p) {
        s << (p ? "\n" : "") << "inline constexpr uint64_t kPart" << p + 1 << "Digests[] = {";
        const std::vector<uint64_t> &b = m.parts[p].blocks;
        for (size_t i = 0; i < b.size(); ++i)
            s << (i % 3 ? " " : "\n    ") << hex(b[i]) << ",";
        s << "\n};\n";
    }
    s << "\n// The whole show's WAV from the capture: its size and digest.\n"
         "inline constexpr uint64_t kShowWavBytes = "
      << m.wavBytes << "u;\ninline constexpr uint64_t kShowWavDigest = " << hex(m.wavDigest) << ";\n";
    return s.str();
}

const std::vector<uint64_t> &pinnedDigests(int part)
{
    static const std::vector<uint64_t> table[kPartCount] = {
        {std::begin(kPart1Digests), std::end(kPart1Digests)},
        {std::begin(kPart2Digests), std::end(kPart2Digests)},
        {std::begin(kPart3Digests), std::end(kPart3Digests)},
        {std::begin(kPart4Digests), std::end(kPart4Digests)},
    };
    return table[part];
}

// The frames whose block digests differ from the table, as ranges with
// neighbouring blocks joined: "400-449, 2900-2999". Empty when all agree.
std::string changedFrames(int part, const PartDigests &got)
{
    const std::vector<uint64_t> &pinned = pinnedDigests(part);
    const size_t blocks = std::max(pinned.size(), got.blocks.size());
    const int frames = std::max(got.frames, kPinnedFrames[part]);
    std::string out;
    for (size_t i = 0; i < blocks;) {
        auto same = [&](size_t b) { return b < pinned.size() && b < got.blocks.size() && pinned[b] == got.blocks[b]; };
        if (same(i)) {
            ++i;
            continue;
        }
        const size_t first = i;
        while (i < blocks && !same(i))
            ++i;
        const int to = std::min(int(i) * kDigestBlock, frames) - 1;
        out += (out.empty() ? "" : ", ") + std::to_string(int(first) * kDigestBlock) + "-" + std::to_string(to);
    }
    return out;
}

Measured &measured()
{
    static Measured m;
    return m;
}

TEST(FrameDigests, EveryPartAloneDrawsItsPinnedFrames)
{
    for (int part = 0; part < kPartCount; ++part) {
        const PartDigests got = digestPart(part, kPinnedFrames[part]);
        measured().parts[part] = got;
        EXPECT_EQ(got.frames, kPinnedFrames[part]) << "part " << part + 1 << " ended early";
        if (const std::string changed = changedFrames(part, got); !changed.empty())
            ADD_FAILURE() << "part " << part + 1 << ", frames " << changed
                          << ": not the frames pinned in tests/frame_digests.h";
    }
}

// The capture's offline mix of the whole show with the committed tune, and
// how many frames each part draws there: each part's pinned length above
// must cover them.
TEST(FrameDigests, WholeShowWavAndPartLengths)
{
    const fs::path dir = fs::temp_directory_path() / ("korv-digests-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    CaptureOptions o;
    o.module = std::string(KORV_SOURCE_DIR) + "/data/korvil.xm";
    o.wavPath = (dir / "show.wav").string();
    const CaptureRun run = captureShow(o, nullptr);
    ASSERT_EQ(run.error, "");
    ASSERT_FALSE(run.stoppedAtLimit);

    uint64_t wavBytes = 0;
    const uint64_t wavDigest = fileDigest(o.wavPath, wavBytes);
    fs::remove_all(dir);

    Measured &m = measured();
    m.wavBytes = wavBytes;
    m.wavDigest = wavDigest;
    for (int p = 0; p < kPartCount; ++p) {
        m.showFrames[p] = run.parts[p].frames;
        EXPECT_EQ(run.parts[p].frames, kShowFrames[p]) << "part " << p + 1 << " in the whole show";
        EXPECT_LE(run.parts[p].frames, kPinnedFrames[p]) << "part " << p + 1 << " is pinned for fewer frames";
    }
    EXPECT_EQ(wavBytes, kShowWavBytes);
    EXPECT_EQ(hex(wavDigest), hex(kShowWavDigest)) << "the whole show's WAV differs from tests/frame_digests.h";

    if (!writeTableWanted())
        return;
    if (m.parts[0].blocks.empty()) {
        std::printf("KORV_WRITE_DIGESTS: run both FrameDigests tests in one process to write the table\n");
        return;
    }
    const fs::path table = fs::path(KORV_BINARY_DIR) / "frame_digests.h";
    std::ofstream(table) << tableText(m);
    std::printf("wrote %s\n", table.c_str());
}

} // namespace
