// The module file check: the XM structure walk over damaged files, and
// reading a tune from disk with the cause of any failure in words.

#include "sound/tune.h"
#include "sound/module_file.h"
#include "xm_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Layout of makeXm() with its defaults: song header to 336, one pattern of
// 9 + 10 bytes to 355, the instrument header to 618, its sample header to
// 658 and 32 bytes of sample data to 690.
constexpr size_t kFullSize = 690;

// Stores the low byte first, as XM files do, so 300 (0x012C) becomes 2C 01. Bits above the
// sixteenth are dropped, and at + 1 must lie inside b, since nothing is bounds-checked.
void set16(Bytes &b, size_t at, unsigned v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Low half first keeps the whole value little-endian: 5000 (0x1388) is stored as 88 13 00 00.
void set32(Bytes &b, size_t at, uint32_t v)
{
    set16(b, at, v & 0xffff);
    set16(b, at + 2, v >> 16);
}

// Only shortens for n below 690; a larger n would pad the file with zeros instead.
Bytes cut(size_t n)
{
    Bytes b = makeXm();
    b.resize(n);
    return b;
}

// Each call edits a newly made file, so damage from one fixture never carries over into the next.
Bytes changed(const std::function<void(Bytes &)> &change)
{
    Bytes b = makeXm();
    change(b);
    return b;
}

// An empty problem means the check must accept the bytes; otherwise the whole message has to
// match, numbers included.
struct Fixture {
    const char *name;
    Bytes bytes;
    std::string problem;
};

TEST(XmStructure, FindsEveryDamagedPartAndAcceptsSoundFiles)
{
    TestXm noInstrument;
    noInstrument.instrument = false;
    Bytes missingPattern = makeXm(noInstrument);
    // The header now promises two patterns while the file, 353 bytes without its instrument, holds
    // one. The walk wants 9 more bytes for the second pattern's header, hence 362 in the expected
    // message.
    set16(missingPattern, 70, 2);
    Bytes trailing = makeXm();
    trailing.insert(trailing.end(), 100, 0xEE);

    // The size in a truncation message is the end of the first part that does not fit, not of the
    // whole file: a cut at 340 reports 345, the end of the pattern header. The huge instrument
    // header expects 355 + 4294967295 = 4294967650, a sum that would wrap in 32 bits and make the
    // part seem to fit.
    const Fixture fixtures[] = {
        {"sound with instrument", makeXm(), ""},
        {"sound without instrument", makeXm(noInstrument), ""},
        {"trailing bytes", trailing, ""},
        {"empty", {}, "file is empty"},
        {"other format", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, "not an Extended Module (XM) file"},
        {"no end-of-text byte", changed([](Bytes &b) { b[37] = ' '; }), "not an Extended Module (XM) file"},
        {"first byte only", cut(1), "truncated (header says 80 bytes, file has 1)"},
        {"cut in song header", cut(70), "truncated (header says 80 bytes, file has 70)"},
        {"cut in order table", cut(82), "truncated (header says 84 bytes, file has 82)"},
        {"old version", changed([](Bytes &b) { set16(b, 58, 0x0103); }),
         "unsupported XM version 1.03 (only 1.04 can be played)"},
        {"song too long", changed([](Bytes &b) { set16(b, 64, 300); }), "damaged (song length 300, at most 256)"},
        {"header size past the end", changed([](Bytes &b) { set32(b, 60, 5000); }),
         "truncated (header says 5060 bytes, file has 690)"},
        {"cut in pattern header", cut(340), "truncated (header says 345 bytes, file has 340)"},
        {"cut in pattern data", cut(350), "truncated (header says 355 bytes, file has 350)"},
        {"pattern header too small", changed([](Bytes &b) { set32(b, 336, 4); }),
         "damaged (pattern 0 has a header of 4 bytes, at least 9 expected)"},
        {"pattern missing", missingPattern, "truncated (header says 362 bytes, file has 353)"},
        {"cut in instrument header", cut(400), "truncated (header says 618 bytes, file has 400)"},
        {"cut in sample header", cut(630), "truncated (header says 658 bytes, file has 630)"},
        {"cut in sample data", cut(680), "truncated (header says 690 bytes, file has 680)"},
        {"sample length past the end", changed([](Bytes &b) { set32(b, 618, 1000000); }),
         "truncated (header says 1000658 bytes, file has 690)"},
        {"instrument missing", changed([](Bytes &b) { set16(b, 72, 2); }),
         "truncated (header says 694 bytes, file has 690)"},
        {"huge instrument header", changed([](Bytes &b) { set32(b, 355, 0xFFFFFFFF); }),
         "truncated (header says 4294967650 bytes, file has 690)"},
    };
    // The offsets and sizes in the table are fixed numbers, so a change to the default layout has
    // to stop the test here before they hit other fields.
    ASSERT_EQ(makeXm().size(), kFullSize);
    for (const Fixture &f : fixtures)
        EXPECT_EQ(xmStructureProblem(f.bytes.data(), f.bytes.size()), f.problem) << f.name;
}

class ModuleFile : public InScratchDirectory {
protected:
    // Replaces any earlier content, and the stream closes on return, so the bytes are on file
    // before a check reads them.
    static void write(const char *name, const Bytes &bytes)
    {
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Keeps only the message and drops the bytes; an empty string means the file was read and
    // accepted.
    static std::string problem(const std::string &path)
    {
        Bytes bytes;
        return readModuleFile(path, bytes);
    }

};

// The steps share one name, so the folder and the pipe must each be removed before the next step
// can create its own korvil.xm. Later writes simply replace the file.
TEST_F(ModuleFile, NamesTheFileAndTheCause)
{
    EXPECT_EQ(problem("korvil.xm"), "korvil.xm: no such file in the current directory");
    // With a folder in the path, the words about the current directory are left out.
    EXPECT_EQ(problem(dir + "/sub/korvil.xm"), dir + "/sub/korvil.xm: no such file");

    ASSERT_EQ(mkdir("korvil.xm", 0755), 0);
    EXPECT_EQ(problem("korvil.xm"), "korvil.xm: is a directory");
    ASSERT_EQ(rmdir("korvil.xm"), 0);

    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test rather
    // than fail it.
    ASSERT_EQ(mkfifo("korvil.xm", 0644), 0);
    EXPECT_EQ(problem("korvil.xm"), "korvil.xm: not a regular file");
    ASSERT_EQ(unlink("korvil.xm"), 0);

    write("korvil.xm", {});
    EXPECT_EQ(problem("korvil.xm"), "korvil.xm: file is empty");

    write("korvil.xm", {'h', 'e', 'l', 'l', 'o', '\n'});
    EXPECT_EQ(problem("korvil.xm"), "korvil.xm: not an Extended Module (XM) file");

    write("korvil.xm", cut(600));
    EXPECT_EQ(problem("korvil.xm"), "korvil.xm: truncated (header says 618 bytes, file has 600)");

    write("korvil.xm", makeXm());
    Bytes bytes;
    EXPECT_EQ(readModuleFile("korvil.xm", bytes), "");
    EXPECT_EQ(bytes, makeXm());
}

TEST_F(ModuleFile, UnreadableFileIsPermissionDenied)
{
    write("korvil.xm", makeXm());
    ASSERT_EQ(chmod("korvil.xm", 0), 0);
    // Root can read a file of mode 0, so the refusal cannot be provoked there.
    if (access("korvil.xm", R_OK) == 0)
        GTEST_SKIP() << "this user reads files whatever their permissions";
    EXPECT_EQ(problem("korvil.xm"), "korvil.xm: permission denied");
}

TEST_F(ModuleFile, TuneReportsCheckAndDecoderFailures)
{
    // One Tune goes through all three opens, which also shows that a failed open does not keep a
    // later one from succeeding.
    Tune tune;
    EXPECT_FALSE(tune.open("korvil.xm"));
    EXPECT_EQ(tune.error(), "korvil.xm: no such file in the current directory");
    EXPECT_FALSE(tune.isOpen());

    // Sound in structure, but no channels: only the decoder knows it cannot play that.
    TestXm noChannels;
    noChannels.channels = 0;
    noChannels.instrument = false;
    write("korvil.xm", makeXm(noChannels));
    EXPECT_FALSE(tune.open("korvil.xm"));
    // A result of 0 from rfind with position 0 means the message starts with this text; the
    // decoder's own words after it are left open.
    EXPECT_EQ(tune.error().rfind("korvil.xm: damaged or unsupported XM file (the decoder says: ", 0), 0) << tune.error();

    write("korvil.xm", makeXm());
    EXPECT_TRUE(tune.open("korvil.xm")) << tune.error();
    EXPECT_TRUE(tune.isOpen());
}

} // namespace
