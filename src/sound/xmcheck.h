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
std::string xm_structure_problem(const uint8_t *data, size_t size);

// Reads the whole file at `path` into `bytes` and checks it: it exists, is a
// regular file, can be read, is not empty and passes xm_structure_problem.
// Gives "" on success, otherwise "<path>: <cause>", for example
// "korvil.xm: no such file in the current directory".
std::string read_module_file(const std::string &path, std::vector<uint8_t> &bytes);
