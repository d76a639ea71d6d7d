// The capture's command line: its options and the frame lists of --only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/options.h"

// An empty returned string means the list was accepted, and each case is judged on that first.
// Refused texts must give a reason; accepted ones must also yield the exact ranges, in the order
// written.
TEST(CaptureOptions, FrameLists)
{
    struct Case {
        const char *text;
        std::vector<FrameRange> expect; // empty: an error is expected
    };
    // Frames count from 0 and both ends are kept, so "4:7" becomes {4, 7, 7}. The table brackets
    // the part number, with 1 and 4 accepted and 0 and 5 refused. Numbers are plain digits: signs,
    // exponents, a reversed range and an empty item between or after commas are refused.
    const Case cases[] = {
        {"1:0", {{1, 0, 0}}},
        {"2:10-20,4:7", {{2, 10, 20}, {4, 7, 7}}},
        {"3:5-5", {{3, 5, 5}}},
        {"", {}},
        {"0:1", {}},
        {"5:1", {}},
        {"1:", {}},
        {"1:-3", {}},
        {"1:9-2", {}},
        {"1:2,", {}},
        {"1:2,,3:4", {}},
        {"x:1", {}},
        {"1:1e3", {}},
        {"1:+4", {}},
    };
    for (const Case &c : cases) {
        std::vector<FrameRange> got;
        std::string why = parseFrameList(c.text, got);
        // What got holds after a refusal is left unchecked, so the parser is free to leave partial
        // results there.
        if (c.expect.empty()) {
            EXPECT_FALSE(why.empty()) << "'" << c.text << "' should be refused";
            continue;
        }
        ASSERT_TRUE(why.empty()) << c.text << ": " << why;
        // The sizes must agree before the loop, which indexes expect by positions taken from got.
        ASSERT_EQ(got.size(), c.expect.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].part, c.expect[i].part) << c.text;
            EXPECT_EQ(got[i].from, c.expect[i].from) << c.text;
            EXPECT_EQ(got[i].to, c.expect[i].to) << c.text;
        }
    }
}

TEST(CaptureOptions, CommandLine)
{
    struct Case {
        std::vector<const char *> args;
        bool ok;
    };
    // Many rows are about combinations. --part with --count passes alongside --frames but not
    // --wav, --only is refused without --frames, and --screen is refused without --flashes. With
    // --flashes, --part may stand alone, but adding --frames to it is refused. --reduce-flashing
    // takes no value, so a "1" after it is a stray argument.
    const Case cases[] = {
        {{"--frames", "out", "--only", "1:3,2:0-9"}, true},
        {{"--part", "3", "--count", "10", "--frames", "x"}, true},
        {{"--wav", "a.wav", "--video", "a.mp4", "--fps", "30", "--scale", "2"}, true},
        {{"--max-seconds", "12.5"}, true},
        {{"--part", "3"}, false},
        {{"--count", "3"}, false},
        {{"--part", "2", "--count", "5", "--wav", "a.wav"}, false},
        {{"--only", "1:1"}, false},
        {{"--fps", "0"}, false},
        {{"--max-seconds", "-1"}, false},
        {{"--max-seconds", "nan"}, false},
        {{"--frames"}, false},
        {{"--bogus", "1"}, false},
        {{"--bogus"}, false},
        {{"stray"}, false},
        {{"--flashes"}, true},
        {{"--flashes", "--part", "3"}, true},
        {{"--flashes", "--part", "3", "--count", "40"}, true},
        {{"--flashes", "--screen", "1920x1080", "--frames", "out"}, true},
        {{"--flashes", "--part", "3", "--frames", "out"}, false},
        {{"--flashes", "--count", "40"}, false},
        {{"--screen", "1024x768"}, false},
        {{"--flashes", "--screen", "1024"}, false},
        {{"--flashes", "--screen", "0x768"}, false},
        {{"--flashes", "--screen", "1024x"}, false},
        {{"--flashes", "--screen", "1024x768x2"}, false},
        {{"--flashes", "--screen", "-1024x768"}, false},
        {{"--reduce-flashing", "--video", "a.mp4"}, true},
        {{"--reduce-flashing", "--flashes", "--part", "3", "--count", "40"}, true},
        {{"--reduce-flashing", "1"}, false},
    };
    for (const Case &c : cases) {
        // The first entry stands for the program name, as in a real argv, so the case's own
        // arguments begin at index 1.
        std::vector<const char *> argv{"korviltane-capture"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // A fresh object for each case keeps one row's options from satisfying or upsetting the
        // next.
        CaptureOptions o;
        std::string why = parseCaptureOptions(int(argv.size()), argv.data(), o);
        EXPECT_EQ(why.empty(), c.ok) << (c.args.empty() ? "" : c.args[0]) << ": " << why;
    }
    CaptureOptions unknown;
    const char *bogus[] = {"x", "--bogus"};
    EXPECT_EQ(parseCaptureOptions(2, bogus, unknown), "unknown option '--bogus'");

    CaptureOptions o;
    const char *argv[] = {"x", "--frames", "d", "--only", "2:4-6"};
    ASSERT_EQ(parseCaptureOptions(5, argv, o), "");
    // Frames 4 and 6 are the two ends of the range and 7 is just past it. Part 1, frame 5 has a
    // number within the range but the wrong part, so it must not match.
    EXPECT_TRUE(o.only.wanted(2, 4));
    EXPECT_TRUE(o.only.wanted(2, 6));
    EXPECT_FALSE(o.only.wanted(2, 7));
    EXPECT_FALSE(o.only.wanted(1, 5));

    // --part alone measures that part within the show; with --count it is
    // the part run alone.
    CaptureOptions flashes;
    const char *measure[] = {"x", "--flashes", "--part", "2", "--screen", "2048x1536"};
    ASSERT_EQ(parseCaptureOptions(6, measure, flashes), "");
    EXPECT_TRUE(flashes.flashes);
    EXPECT_FALSE(flashes.partAlone());
    EXPECT_EQ(flashes.screenWidth, 2048);
    EXPECT_EQ(flashes.screenHeight, 1536);
}
