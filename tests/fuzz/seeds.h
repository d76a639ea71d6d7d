#pragma once
// The fuzzers' seed inputs, made here rather than taken from anywhere: a
// small PCX, a few short tunes written with the project's XM writer, and
// some capture command lines. The fuzz build writes them out as corpora
// (korv-fuzz-seeds); the normal test build runs them through the harnesses.

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The harnesses by name (see harnesses.h), which name their seed folders.
inline constexpr const char *kHarnessNames[] = {"pcx", "xmstructure", "load", "options"};

std::vector<std::vector<uint8_t>> seeds(const std::string &harness);

} // namespace fuzz
