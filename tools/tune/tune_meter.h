// Measurements of an XM tune as libopenmpt plays it: when each order starts,
// and how loud the rendered sound is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tunemeter {


// The start of every order in seconds, as libopenmpt computes it.
std::vector<double> orderStartTimes(const std::vector<std::uint8_t> &bytes);

// One pass of the song rendered as interleaved stereo floats.
std::vector<float> render(const std::vector<std::uint8_t> &bytes, int rate);

struct Levels {
    double seconds = 0;        // rendered length
    double peakDb = -200;      // highest sample, dBFS
    double longestQuiet = 0;   // seconds of the longest run of quiet windows
    double quietStart = 0;     // where that run starts
};

// Windows of `window` seconds whose RMS (both channels) is below `quietDb`
// count as quiet.
Levels measureLevels(const std::vector<float> &stereo, int rate, double quietDb = -40.0,
                     double window = 0.05);

// 16-bit PCM WAV bytes of interleaved stereo floats.
std::vector<std::uint8_t> wav(const std::vector<float> &stereo, int rate);

std::vector<std::uint8_t> readFile(const std::string &path);

} // namespace tunemeter
