// The offline capture: its timeline against tunes of known order lengths,
// the frames it writes, repeatability, and the program's errors.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/frame_output.h"
#include "capture/show_capture.h"
#include "capture/soundtrack.h"
#include "capture/video.h"
#include "show/part_alone.h"
#include "sound/tune.h"
#include "xmwriter.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kRate = 48000;
// The frame periods in samples, and the song positions the parts wait for.
constexpr int64_t kPeriod[4] = {1200, 1200, 1776, 1680};
constexpr int64_t kThreshold[4] = {10, 28, 44, 60};

struct Scratch {
    fs::path dir;
    explicit Scratch(const std::string &name)
        : dir(fs::temp_directory_path() / ("korv-capture-" + name + "-" + std::to_string(::getpid())))
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
};

// A test tune of `orders` orders, each `rows` rows of one tick at 125 BPM:
// 960 samples a row.
fs::path writeTune(const fs::path &dir, int orders, int rows, int restart = 0, int bpm = 125)
{
    const std::vector<uint8_t> bytes = xm::makeTestTune(orders, rows, 1, bpm, restart);
    fs::path path = dir / "korvil.xm";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    return path;
}

std::vector<unsigned char> slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> filesIn(const fs::path &dir)
{
    std::set<std::string> names;
    if (fs::exists(dir))
        for (const auto &e : fs::recursive_directory_iterator(dir))
            names.insert(fs::relative(e.path(), dir).string());
    return names;
}

struct ExpectedPart {
    int64_t frames, start, end;
};

// Where the parts fall for a tune whose orders all last `orderLength`
// samples and which reaches order 61 before it loops (or, with `reaches61`
// false, never passes order 60), worked out from the order starts. Part p's
// frames stand at start + k * period, each seen at its instant; its last is
// the first one nearer the start B of order threshold+1 than the frame
// after it, which is read as the first whose instant plus half a period is
// past B (the position read at an instant is that of the sample before it,
// so half a period before B exactly still reads the order before):
// k = (B - start - period / 2) / period + 1. The next part starts at that
// same instant. Part 4 draws at most 1500 frames, and the show ends one
// period after its last frame.
std::vector<ExpectedPart> expectedParts(int64_t orderLength, bool reaches61)
{
    std::vector<ExpectedPart> parts;
    int64_t start = 0;
    for (int p = 0; p < 4; ++p) {
        const int64_t boundary = (kThreshold[p] + 1) * orderLength;
        int64_t frames = (boundary - start - kPeriod[p] / 2) / kPeriod[p] + 2;
        if (p == 3)
            frames = reaches61 ? std::min<int64_t>(frames, 1500) : 1500;
        const int64_t end = start + (p == 3 ? frames : frames - 1) * kPeriod[p];
        parts.push_back({frames, start, end});
        start = end;
    }
    return parts;
}

CaptureOptions optionsFor(const fs::path &tune)
{
    CaptureOptions o;
    o.module = tune.string();
    return o;
}

// The palette and raw indices of an 8-bit palettised PNG.
struct PngPicture {
    int width = 0, height = 0, colourType = -1, depth = 0;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
};

PngPicture readIndexedPng(const fs::path &path)
{
    PngPicture pic;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return pic;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return PngPicture{};
    }
    png_init_io(png, f);
    png_read_info(png, info);
    pic.width = int(png_get_image_width(png, info));
    pic.height = int(png_get_image_height(png, info));
    pic.colourType = png_get_color_type(png, info);
    pic.depth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    for (int i = 0; i < count; ++i)
        pic.palette.push_back(uint32_t(colours[i].red) << 16 | uint32_t(colours[i].green) << 8 | colours[i].blue);
    pic.indices.resize(size_t(pic.width) * pic.height);
    for (int y = 0; y < pic.height; ++y)
        png_read_row(png, pic.indices.data() + size_t(y) * pic.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return pic;
}

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Runs the capture program in `cwd` with `env` before it (e.g. "PATH=/x").
ProgramRun runProgram(const fs::path &cwd, const std::string &args, const std::string &env = "")
{
    const fs::path out = fs::temp_directory_path() / ("korv-capture-out-" + std::to_string(::getpid()));
    const fs::path err = fs::temp_directory_path() / ("korv-capture-err-" + std::to_string(::getpid()));
    const std::string cmd = "cd '" + cwd.string() + "' && " + env + " '" KORV_BINARY_DIR "/korviltane-capture' " +
                            args + " >'" + out.string() + "' 2>'" + err.string() + "'";
    ProgramRun run;
    const int raw = std::system(cmd.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const auto o = slurp(out), e = slurp(err);
    run.out.assign(o.begin(), o.end());
    run.err.assign(e.begin(), e.end());
    fs::remove(out);
    fs::remove(err);
    return run;
}

// What ffprobe says about the first stream of kind `stream` ("v", "a") in
// `file`: its `entries`, by name. Frames are counted by decoding them.
std::map<std::string, std::string> probe(const fs::path &file, const char *stream, const std::string &entries)
{
    std::map<std::string, std::string> values;
    std::FILE *p = popen(("ffprobe -v error -count_frames -select_streams " + std::string(stream) +
                          ":0 -show_entries stream=" + entries + " -of default=nw=1 '" + file.string() + "'")
                             .c_str(),
                         "r");
    if (!p)
        return values;
    char buf[256] = {};
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line = buf;
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1, line.find_last_not_of('\n') - eq);
    }
    pclose(p);
    return values;
}

} // namespace

// The part changes fall on the frame nearest the order that passes each
// threshold, also when an order starts exactly half a period after a frame
// instant (600-sample orders: order 11 at 6600, part 1's frame at 6000); a
// tune that never passes 60 ends part 4 by its 1500-frame cap.
TEST(CaptureTimeline, PartsChangeWhereTheOrdersSay)
{
    struct Case {
        const char *what;
        int orders, rows, bpm;
        bool reaches61;
    };
    const Case cases[] = {
        {"64 orders of 3840 samples", 64, 4, 125, true},
        {"64 orders of 600 samples, an order half a period after a frame", 64, 1, 200, true},
        {"61 orders, looping below 61", 61, 4, 125, false},
    };
    for (const Case &c : cases) {
        Scratch s("timeline");
        const fs::path tune = writeTune(s.dir, c.orders, c.rows, 0, c.bpm);
        const CaptureRun run = captureShow(optionsFor(tune), nullptr);
        ASSERT_EQ(run.tuneError, "") << c.what;
        ASSERT_EQ(run.error, "") << c.what;
        EXPECT_FALSE(run.stoppedAtLimit) << c.what;
        // A row lasts 2.5 / bpm s at speed 1.
        const std::vector<ExpectedPart> expect = expectedParts(int64_t(c.rows) * 120000 / c.bpm, c.reaches61);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(run.parts[p].frames, int(expect[p].frames)) << c.what << ", part " << p + 1;
            EXPECT_EQ(run.parts[p].start, expect[p].start) << c.what << ", part " << p + 1;
            EXPECT_EQ(run.parts[p].end, expect[p].end) << c.what << ", part " << p + 1;
        }
        EXPECT_EQ(run.end, expect[3].end) << c.what;
    }
}

// The exact-boundary case above relies on the position at an instant being
// that of the sample before it.
TEST(CaptureTimeline, PositionAtAnOrderStartIsTheOrderBefore)
{
    Scratch s("position");
    Soundtrack sound;
    ASSERT_EQ(sound.open(writeTune(s.dir, 4, 5).string()).message(), "");
    EXPECT_EQ(sound.position().order, 0u);
    ASSERT_EQ(sound.advanceTo(4800).message(), "");
    EXPECT_EQ(sound.position().order, 0u);
    ASSERT_EQ(sound.advanceTo(4801).message(), "");
    EXPECT_EQ(sound.position().order, 1u);
    ASSERT_EQ(sound.advanceTo(4 * 4800 + 1).message(), ""); // looped back to the start
    EXPECT_EQ(sound.position().order, 0u);
    EXPECT_NEAR(sound.orderStart(3), 3 * 0.1, 1e-9);
    EXPECT_LT(sound.orderStart(4), 0.0);
}

// Frames of a part run alone: named by the effect's frame number, the
// part's palette, and exactly the indices the show draws.
TEST(CaptureFrames, PartFramesHoldTheDrawnPixelsAndPalette)
{
    for (const int part : {1, 4}) {
        Scratch s("frames");
        CaptureOptions o;
        o.part = part;
        o.count = 3;
        o.framesDir = (s.dir / "frames").string();
        const CaptureRun run = capturePart(o);
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(run.parts[part - 1].frames, 3);
        const std::string prefix = "part" + std::to_string(part) + "-0000";
        EXPECT_EQ(filesIn(s.dir / "frames"),
                  (std::set<std::string>{prefix + "0.png", prefix + "1.png", prefix + "2.png"}));

        // The same frames drawn here, from the same fresh start.
        auto alone = std::make_unique<PartAlone>(part - 1);
        for (int f = 0; f < 3; ++f) {
            ASSERT_TRUE(alone->next());
            const PngPicture pic = readIndexedPng(s.dir / "frames" / (prefix + std::to_string(f) + ".png"));
            ASSERT_EQ(pic.colourType, PNG_COLOR_TYPE_PALETTE);
            EXPECT_EQ(pic.depth, 8);
            EXPECT_EQ(pic.width, kScreenWidth);
            EXPECT_EQ(pic.height, kScreenHeight);
            ASSERT_EQ(pic.palette.size(), 256u);
            EXPECT_TRUE(std::equal(pic.palette.begin(), pic.palette.end(), alone->colours()))
                << "part " << part << " frame " << f;
            EXPECT_TRUE(std::equal(pic.indices.begin(), pic.indices.end(), alone->pixels()))
                << "part " << part << " frame " << f;
        }
    }
}

// --only writes the frames listed and no others, while the show runs whole.
TEST(CaptureFrames, OnlyWritesTheListedFrames)
{
    Scratch s("only");
    CaptureOptions o = optionsFor(writeTune(s.dir, 64, 4));
    o.framesDir = (s.dir / "frames").string();
    ASSERT_EQ(parseFrameList("1:0,2:3-4,4:0,3:99999", o.only.ranges), "");
    const CaptureRun run = captureShow(o, nullptr);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(filesIn(s.dir / "frames"), (std::set<std::string>{"part1-00000.png", "part2-00003.png",
                                                                "part2-00004.png", "part4-00000.png"}));
}

// A part run alone draws the same frames as that part does in the show, so
// that other front ends can be checked against it.
TEST(CaptureFrames, PartAloneMatchesTheShow)
{
    Scratch s("alone");
    CaptureOptions show = optionsFor(writeTune(s.dir, 64, 4));
    show.framesDir = (s.dir / "show").string();
    ASSERT_EQ(parseFrameList("1:0-2,2:0-2,3:0-2,4:0-2", show.only.ranges), "");
    ASSERT_EQ(captureShow(show, nullptr).error, "");
    for (int part = 1; part <= 4; ++part) {
        CaptureOptions alone;
        alone.part = part;
        alone.count = 3;
        alone.framesDir = (s.dir / "alone").string();
        ASSERT_EQ(capturePart(alone).error, "");
        for (int f = 0; f < 3; ++f) {
            const std::string name = FrameOutput::frameName(part, f);
            const auto frame = slurp(s.dir / "show" / name);
            EXPECT_FALSE(frame.empty()) << name;
            EXPECT_EQ(slurp(s.dir / "alone" / name), frame) << name;
        }
    }
}

// Two runs with the same tune give the same bytes: every frame and the WAV,
// which runs from 0 to the end of the last frame.
TEST(CaptureFrames, TwoRunsGiveIdenticalFiles)
{
    Scratch s("repeat");
    const fs::path tune = writeTune(s.dir, 64, 4);
    CaptureRun runs[2];
    for (int i = 0; i < 2; ++i) {
        CaptureOptions o = optionsFor(tune);
        o.framesDir = (s.dir / ("frames" + std::to_string(i))).string();
        o.wavPath = (s.dir / ("show" + std::to_string(i) + ".wav")).string();
        runs[i] = captureShow(o, nullptr);
        ASSERT_EQ(runs[i].error, "");
    }
    const std::set<std::string> names = filesIn(s.dir / "frames0");
    int frames = 0;
    for (const PartRun &p : runs[0].parts)
        frames += p.frames;
    EXPECT_EQ(int(names.size()), frames);
    EXPECT_EQ(filesIn(s.dir / "frames1"), names);
    for (const std::string &n : names)
        EXPECT_EQ(slurp(s.dir / "frames0" / n), slurp(s.dir / "frames1" / n)) << n;
    const auto wav = slurp(s.dir / "show0.wav");
    EXPECT_EQ(wav, slurp(s.dir / "show1.wav"));
    EXPECT_EQ(int64_t(wav.size()), 44 + runs[0].end * 4);
}

// The whole video of a short show with every part: one video frame per
// 1/60 s up to the show's end, at the default 960x720, with the sound; and
// two runs give the same bytes.
TEST(CaptureVideo, ShortShowHasEveryVideoFrameAndTheSound)
{
    if (findOnPath("ffmpeg").empty() || findOnPath("ffprobe").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    Scratch s("video");
    const fs::path tune = writeTune(s.dir, 64, 1); // 20 ms orders: the show lasts about 1.3 s
    CaptureRun runs[2];
    for (int i = 0; i < 2; ++i) {
        CaptureOptions o = optionsFor(tune);
        o.videoPath = (s.dir / ("show" + std::to_string(i) + ".mp4")).string();
        runs[i] = captureShow(o, nullptr);
        ASSERT_EQ(runs[i].error, "");
    }
    for (int p = 0; p < 4; ++p)
        EXPECT_GT(runs[0].parts[p].frames, 0) << "part " << p + 1;
    EXPECT_EQ(filesIn(s.dir), (std::set<std::string>{"korvil.xm", "show0.mp4", "show1.mp4"}));

    const int64_t end = runs[0].end;
    const int64_t videoFrames = (end * 60 + kRate - 1) / kRate; // frame j stands at j/60 s, before the end
    using Values = std::map<std::string, std::string>;
    const fs::path mp4 = s.dir / "show0.mp4";
    Values video = probe(mp4, "v", "codec_name,width,height,pix_fmt,nb_read_frames,duration");
    Values audio = probe(mp4, "a", "codec_name,sample_rate,channels,duration");
    const double show = double(end) / kRate;
    // Each stream lasts the show, within one video frame.
    EXPECT_NEAR(std::atof(video["duration"].c_str()), show, 1.0 / 60) << video["duration"];
    EXPECT_NEAR(std::atof(audio["duration"].c_str()), show, 1.0 / 60) << audio["duration"];
    video.erase("duration");
    audio.erase("duration");
    EXPECT_EQ(video, (Values{{"codec_name", "h264"}, {"width", "960"}, {"height", "720"}, {"pix_fmt", "yuv420p"},
                             {"nb_read_frames", std::to_string(videoFrames)}}));
    EXPECT_EQ(audio, (Values{{"codec_name", "aac"}, {"sample_rate", "48000"}, {"channels", "2"}}));

    EXPECT_EQ(slurp(s.dir / "show0.mp4"), slurp(s.dir / "show1.mp4"));
}

// A tune that never lets part 1 end: the capture stops at --max-seconds
// with every output complete; the program says why and exits with 3.
TEST(CaptureLimit, StopsAtMaxSecondsWithCompleteOutputs)
{
    Scratch s("limit");
    fs::create_directories(s.dir / "out");
    const fs::path tune = writeTune(s.dir, 5, 4);
    CaptureOptions o = optionsFor(tune);
    o.maxSeconds = 2;
    o.wavPath = (s.dir / "lib.wav").string();
    const CaptureRun run = captureShow(o, nullptr);
    ASSERT_EQ(run.error, "");
    EXPECT_TRUE(run.stoppedAtLimit);
    EXPECT_EQ(run.stoppedPart, 0);
    EXPECT_EQ(run.parts[0].frames, 80); // instants 0 .. 1.975 s
    EXPECT_EQ(run.end, 2 * kRate);
    for (int p = 1; p < 4; ++p)
        EXPECT_EQ(run.parts[p].frames, 0);
    EXPECT_EQ(slurp(s.dir / "lib.wav").size(), 44u + 2 * kRate * 4);

    std::string args = "--max-seconds 1 --wav out/show.wav --frames out/frames";
    if (!findOnPath("ffmpeg").empty())
        args += " --video out/show.mp4 --fps 10 --scale 1";
    const ProgramRun prog = runProgram(s.dir, args);
    EXPECT_EQ(prog.status, 3) << prog.err;
    EXPECT_NE(prog.err.find("--max-seconds"), std::string::npos) << prog.err;
    EXPECT_NE(prog.err.find("part 1"), std::string::npos) << prog.err;
    EXPECT_EQ(prog.out, "part 1: 40 frames, 0.000 s to 1.000 s\n"
                        "part 2: 0 frames, 1.000 s to 1.000 s\n"
                        "part 3: 0 frames, 1.000 s to 1.000 s\n"
                        "part 4: 0 frames, 1.000 s to 1.000 s\n"
                        "total: 1.000 s\n");
    const auto wav = slurp(s.dir / "out/show.wav");
    ASSERT_EQ(wav.size(), 44u + kRate * 4);
    EXPECT_EQ(wav[40] | wav[41] << 8 | wav[42] << 16, kRate * 4); // the header was completed
    std::set<std::string> expect{"show.wav", "frames"};
    for (int f = 0; f < 40; ++f)
        expect.insert("frames/" + FrameOutput::frameName(1, f));
    if (!findOnPath("ffmpeg").empty()) {
        expect.insert("show.mp4");
        const fs::path mp4 = s.dir / "out/show.mp4";
        EXPECT_EQ(probe(mp4, "v", "nb_read_frames")["nb_read_frames"], "10"); // one second at 10 fps
        EXPECT_EQ(probe(mp4, "a", "codec_type")["codec_type"], "audio");
    }
    EXPECT_EQ(filesIn(s.dir / "out"), expect);
}

// Without ffmpeg on the PATH the program stops before rendering anything
// and leaves nothing in the output folder.
TEST(CaptureProgram, MissingFfmpegLeavesNothing)
{
    Scratch s("noffmpeg");
    writeTune(s.dir, 64, 4);
    fs::create_directories(s.dir / "out");
    fs::create_directories(s.dir / "emptybin");
    const ProgramRun run = runProgram(
        s.dir, "--frames out/frames --wav out/show.wav --video out/show.mp4", "PATH='" + (s.dir / "emptybin").string() + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ffmpeg"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::is_empty(s.dir / "out")) << *filesIn(s.dir / "out").begin();
}

// A tune that cannot be loaded: the player's message on standard output,
// the sound layer's own text, status 1, nothing written.
TEST(CaptureProgram, BadModuleGivesThePlayersMessage)
{
    struct Case {
        const char *what;
        const char *args;
        const char *file;          // written into the folder first, or null
        std::string expectedText;  // empty: what Tune::error() says for it
    };
    const Case cases[] = {
        {"no korvil.xm", "--wav show.wav", nullptr, "korvil.xm: no such file in the current directory"},
        {"missing --module", "--module gone.xm --wav show.wav", nullptr,
         "gone.xm: no such file in the current directory"},
        {"not an XM file", "--wav show.wav", "korvil.xm", ""},
    };
    for (const Case &c : cases) {
        Scratch s("badmodule");
        if (c.file)
            std::ofstream(s.dir / c.file) << "this is no tracker module at all, only some text";
        std::string text = c.expectedText;
        if (text.empty()) {
            // What the sound layer says of the file, as the program names it.
            Tune tune;
            EXPECT_FALSE(tune.open((s.dir / c.file).string()));
            text = tune.error();
            text.erase(0, (s.dir.string() + "/").size());
        }
        const std::set<std::string> before = filesIn(s.dir);
        const ProgramRun run = runProgram(s.dir, c.args);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, "\nMIDAS error: " + text + "\n") << c.what;
        EXPECT_EQ(filesIn(s.dir), before) << c.what;
    }
}

// --flashes measures the frames the capture draws: the cube's first pass
// through the eye plane, part 3's frames 405-432 at 37 ms, is over the
// threshold by both readings, and the report names its window with both
// counts, says what each reading finds and ends with the verdict; the
// cube's first 110 frames, before it first comes close, are within it.
TEST(CaptureProgram, FlashesReportTheWorstWindowAndTheVerdict)
{
    Scratch s("flashes");
    const ProgramRun run = runProgram(s.dir, "--flashes --part 3 --count 450");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("a 10-degree field is 107x67 picture pixels"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("14.985 s  part 3  frames 405-432  general 6, 7  red 0, 0  over\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\ncombined reading: 61 of 450 one-second windows over; at most 6 general and 2 red"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\nplain reading: 34 of 450 one-second windows over; at most 7 general and 0 red"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\nverdict: OVER the threshold"), std::string::npos) << run.out;

    const ProgramRun calm = runProgram(s.dir, "--flashes --part 3 --count 110");
    ASSERT_EQ(calm.status, 0) << calm.err;
    EXPECT_NE(calm.out.find("\nverdict: within the threshold"), std::string::npos) << calm.out;
}

// --reduce-flashing renders with the show's mode: the same stretch of the
// cube measured at both viewing assumptions is within the threshold, and the
// summary says which frames the mode changed.
TEST(CaptureProgram, ReducedFlashingKeepsTheCubeWithinTheThreshold)
{
    Scratch s("reduced");
    for (const char *screen : {"1024x768", "1280x960"}) {
        const ProgramRun run =
            runProgram(s.dir, std::string("--reduce-flashing --flashes --part 3 --count 450 --screen ") + screen);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\nverdict: within the threshold"), std::string::npos) << screen << "\n" << run.out;
        EXPECT_NE(run.out.find("reduced flashing: of 450 frames, part 3 "), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("part 3 0 dimmed 0 held"), std::string::npos) << run.out;
    }
}
