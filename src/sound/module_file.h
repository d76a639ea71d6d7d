#pragma once
// Checks a module file before the decoder sees it, so that a damaged or
// wrong file is refused with a cause the user can act on instead of the
// decoder's one generic failure (or, for a cut-off file, partial silence).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Walks the Extended Module layout of `data`: signature, version, the song
// header and its declared size, every pattern's header and packed data, every
// instrument's header, sample headers and sample data. Gives "" when every
// declared part lies within the data, otherwise the cause in words, for
// example "not an Extended Module (XM) file" or
// "truncated (header says 9000 bytes, file has 4096)".
std::string xmStructureProblem(const uint8_t *data, size_t size);

// The largest module file read. Real tunes are far smaller (the show's own is
// under 1 MiB; the format's sample lengths allow more, but no tracker tune
// comes near): a larger file is refused from its size alone, unread, so that
// a wrong or damaged file cannot take the machine's memory and minutes.
inline constexpr size_t kMaxModuleBytes = size_t(64) << 20;

// Reads the whole file at `path` into `bytes` and checks it: it exists, is a
// regular file of at most kMaxModuleBytes, can be read, is not empty and
// passes xmStructureProblem. Gives "" on success, otherwise
// "<path>: <cause>", for example "korvil.xm: no such file in the current
// directory". Running out of memory is such a cause too, never an exception.
std::string readModuleFile(const std::string &path, std::vector<uint8_t> &bytes);
