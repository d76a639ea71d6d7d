// The capture's writers: the indexed PNG, the PNG queue, the WAV and the
// video encoder.
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "capture/png_queue.h"
#include "capture/png_writer.h"
#include "capture/status.h"
#include "capture/video.h"
#include "capture/wav_writer.h"

namespace fs = std::filesystem;

namespace {

// The process id keeps test runs going on at the same time apart, and the name keeps the tests
// within one run apart. The caller removes the directory when done.
fs::path scratchDir(const char *name)
{
    fs::path d = fs::temp_directory_path() / ("korv-" + std::string(name) + "-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

// Binary mode keeps the bytes exact for comparison. A file that can't be opened reads as an empty
// vector, not as an error.
std::vector<unsigned char> slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(CaptureFiles, IndexedPngKeepsIndicesAndPalette)
{
    fs::path dir = scratchDir("png");
    std::vector<uint8_t> pixels(320 * 200);
    // The added row number shifts each row against the last: pixel 320 is 2240 + 1, which wraps to
    // 193. A mistake in row order or stride therefore shows up.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 + i / 320);
    uint32_t colours[256];
    // Red alone makes every entry distinct, and the three channels run differently, so swapped
    // channels are noticed. Entry 1 is 0x01FE5B.
    for (int i = 0; i < 256; ++i)
        colours[i] = uint32_t(i) << 16 | uint32_t(255 - i) << 8 | uint32_t(i ^ 0x5A);
    fs::path file = dir / "f.png";
    ASSERT_EQ(writeIndexedPng(file.string(), pixels.data(), 320, 200, colours).message(), "");

    png_image image{};
    // libpng refuses the structure unless its version is set before the read begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 200u);
    // This flag describes the file itself, so it has to be checked before format is overwritten
    // with the layout wanted for reading.
    EXPECT_TRUE(image.format & PNG_FORMAT_FLAG_COLORMAP);
    // The size macros below work from image.format, so it must be set before the buffers are
    // allocated.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    std::vector<uint8_t> map(PNG_IMAGE_COLORMAP_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, map.data()));
    // Stepping by 97, which shares no factor with 320, samples varied columns without checking all
    // 64000 pixels. Colours are compared through the map read back, so both index and palette have
    // to be right.
    for (size_t i = 0; i < pixels.size(); i += 97) {
        int k = back[i];
        uint32_t rgb = uint32_t(map[3 * k]) << 16 | uint32_t(map[3 * k + 1]) << 8 | map[3 * k + 2];
        EXPECT_EQ(rgb, colours[pixels[i]]) << "pixel " << i;
    }
    EXPECT_TRUE(writeIndexedPng((dir / "no/such/dir/f.png").string(), pixels.data(), 320, 200, colours).failed());
    fs::remove_all(dir);
}

// The queue writes every frame as writeIndexedPng would, whatever the
// number of threads sharing the work; a failed write is reported by the
// next put or by drain, and stops the queue without hanging it.
TEST(CaptureFiles, PngQueueWritesWhatTheWriterWrites)
{
    fs::path dir = scratchDir("pngqueue");
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = uint32_t(i) * 0x010203u;
    std::vector<std::vector<uint8_t>> frames(12, std::vector<uint8_t>(64 * 40));
    // Pixel 7 holds f + 1, so every frame has different contents and one written under another's
    // name would be caught.
    for (size_t f = 0; f < frames.size(); ++f)
        for (size_t i = 0; i < frames[f].size(); ++i)
            frames[f][i] = uint8_t(i * (f + 1) / 7);
    for (size_t f = 0; f < frames.size(); ++f)
        ASSERT_EQ(writeIndexedPng((dir / ("alone" + std::to_string(f) + ".png")).string(), frames[f].data(), 64, 40,
                                  colours)
                      .message(),
                  "");
    for (int threads : {1, 3}) {
        const std::string tag = "t" + std::to_string(threads) + "-";
        PngQueue queue(64, 40, threads);
        for (size_t f = 0; f < frames.size(); ++f)
            ASSERT_EQ(queue.put((dir / (tag + std::to_string(f) + ".png")).string(), frames[f].data(), colours).message(),
                      "");
        // Writes may still be under way until drain returns, so the files are read back only after
        // it.
        ASSERT_EQ(queue.drain().message(), "");
        for (size_t f = 0; f < frames.size(); ++f)
            EXPECT_EQ(slurp(dir / (tag + std::to_string(f) + ".png")), slurp(dir / ("alone" + std::to_string(f) + ".png")))
                << threads << " threads, frame " << f;
    }
    {
        // The inner scope destroys the queue before the directory is removed.
        PngQueue queue(64, 40, 2);
        const std::string bad = (dir / "no/such/dir/f.png").string();
        Status why;
        // The fourth put gets a path whose directory doesn't exist. Its failure may surface at any
        // later put, so the loop stops at the first one reported.
        for (int f = 0; f < 40 && !why.failed(); ++f)
            why = queue.put(f == 3 ? bad : (dir / "later.png").string(), frames[0].data(), colours);
        if (!why.failed())
            why = queue.drain();
        EXPECT_NE(why.message().find(bad), std::string::npos) << why.message();
        // The error stays with the queue: draining again gives the same message.
        EXPECT_EQ(queue.drain().message(), why.message());
    }
    fs::remove_all(dir);
}

TEST(CaptureFiles, WavHeaderAndSamples)
{
    fs::path dir = scratchDir("wav");
    fs::path file = dir / "a.wav";
    WavWriter w;
    ASSERT_EQ(w.open(file.string(), 48000).message(), "");
    const int16_t samples[] = {1, -1, 32767, -32768, 258, -259};
    // The count is in stereo frames, not single samples: 3 frames are 6 samples, or 12 bytes.
    ASSERT_EQ(w.write(samples, 3).message(), "");
    ASSERT_EQ(w.finish().message(), "");
    std::vector<unsigned char> b = slurp(file);
    ASSERT_EQ(b.size(), 44u + 12u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file, so 56 bytes in all give 48.
    EXPECT_EQ(b[4] | b[5] << 8, 36 + 12);
    EXPECT_EQ(b[22], 2);                                   // channels
    EXPECT_EQ(b[24] | b[25] << 8 | b[26] << 16, 48000);    // rate
    EXPECT_EQ(b[34], 16);                                  // bits
    EXPECT_EQ(b[40], 12);                                  // data bytes
    // Samples start at byte 44, low byte first. -1 fills bytes 46 and 47 with 0xFF, and -32768 at
    // byte 50 is 00 80.
    EXPECT_EQ(b[44], 1);
    EXPECT_EQ(b[46], 0xFF);
    EXPECT_EQ(b[47], 0xFF);
    EXPECT_EQ(b[50], 0x00);
    EXPECT_EQ(b[51], 0x80);
    EXPECT_TRUE(WavWriter().open((dir / "missing/a.wav").string(), 48000).failed());
    {
        // Never finished: its header would be wrong, so it is not kept.
        WavWriter unfinished;
        ASSERT_EQ(unfinished.open((dir / "cut.wav").string(), 48000).message(), "");
        ASSERT_EQ(unfinished.write(samples, 3).message(), "");
    }
    // The writer went out of scope without finish, and its destructor has removed the file by now.
    EXPECT_FALSE(fs::exists(dir / "cut.wav"));
    fs::remove_all(dir);
}

TEST(CaptureVideo, MissingFfmpegIsAClearErrorAndLeavesNothing)
{
    fs::path dir = scratchDir("noffmpeg");
    const char *old = std::getenv("PATH");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    // With the empty scratch directory as the whole search path, no ffmpeg can be found, even
    // where one is installed.
    setenv("PATH", dir.c_str(), 1);
    VideoEncoder video;
    Status why = video.open((dir / "show.mp4").string(), 60, 3);
    // PATH is restored before the checks, so later tests in this process can find ffmpeg again.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_NE(why.message().find("ffmpeg"), std::string::npos) << why.message();
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

TEST(CaptureVideo, EncodesPicturesAndSound)
{
    // ffmpeg does the encoding and ffprobe inspects the result, so the test is skipped if either
    // is absent.
    if (findOnPath("ffmpeg").empty() || findOnPath("ffprobe").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    fs::path dir = scratchDir("video");
    fs::path wav = dir / "a.wav";
    WavWriter w;
    ASSERT_EQ(w.open(wav.string(), 48000).message(), "");
    // Half a second of stereo at 48000 Hz: 24000 frames, two values each.
    std::vector<int16_t> tone(48000 / 2 * 2);
    // i / 2 gives both channels the same value, a ramp from 0 to 9900 that repeats every 100
    // frames.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t((i / 2 % 100) * 100);
    ASSERT_EQ(w.write(tone.data(), tone.size() / 2).message(), "");
    ASSERT_EQ(w.finish().message(), "");

    VideoEncoder video;
    fs::path mp4 = dir / "show.mp4";
    ASSERT_EQ(video.open(mp4.string(), 10, 1).message(), "");
    std::vector<uint8_t> picture(64000);
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = uint32_t(i) * 0x010101;
    for (int f = 0; f < 5; ++f) {
        // Each picture is one flat grey, from 0 up to 200 in steps of 50.
        std::fill(picture.begin(), picture.end(), uint8_t(f * 50));
        ASSERT_EQ(video.frame(picture.data(), colours).message(), "");
    }
    ASSERT_EQ(video.finish(wav.string()).message(), "");
    EXPECT_TRUE(fs::exists(mp4));
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    // The two files are the WAV, which finish must leave in place, and the finished video.
    EXPECT_EQ(left.size(), 2u) << "temporary files left behind";

    std::string cmd = "ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt -of csv=p=0 '" +
                      mp4.string() + "'";
    std::FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512] = {};
    std::string out;
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    // The pictures go in with 64000 pixels, 320 by 200, and come out 240 lines high.
    EXPECT_NE(out.find("h264,320,240,yuv420p"), std::string::npos) << out;
    EXPECT_NE(out.find("aac"), std::string::npos) << out;
    fs::remove_all(dir);
}
