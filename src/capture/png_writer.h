#pragma once
// Writes one 8-bit palettised PNG (colour type 3) with all 256 colours.

#include <cstdint>
#include <string>

// pixels: width*height palette indices, row-major; colours: 256 entries
// 0x00RRGGBB. Returns an empty string on success, else what went wrong.
std::string writeIndexedPng(const std::string &path, const uint8_t *pixels, int width, int height,
                            const uint32_t *colours);
