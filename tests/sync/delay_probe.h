#pragma once
// The device delay probe (delay_probe.cpp).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Plays a click every half second for `seconds` on the audio output the
// show would play on, writing a line "H <ns> <first frame> <frames>
// <delay>" for each buffer handed over (the delay the output reported for
// it, in frames) once the output is closed. Gives 1 if it could not play
// or no buffer was handed over.
int playClicks(int seconds, FILE *log);

struct HandOver {
    int64_t atNs;
    int64_t firstFrame;
    int64_t frames;
    int64_t reportedDelay;
};
std::vector<HandOver> readHandOvers(const std::string &log);

// The recording's frames where a click begins, in order.
std::vector<int64_t> clickOnsets(const std::vector<float> &recording);
// The probe's frame where click number `index` (from 0) begins.
int64_t clickFrame(int index);
