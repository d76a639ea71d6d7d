#pragma once
// The browser side of the console kit (console_web.cpp): the screen the
// show's Console draws into, and the key queue the page fills.

#include <cstdint>

#include "console/console.h"

constexpr int web_screen_width = 320;
constexpr int web_screen_height = 200;

const uint8_t *web_screen_pixels();   // 320x200 palette indices, last frame shown
const uint32_t *web_screen_colours(); // 256 words 0x00RRGGBB, last palette given
unsigned web_screen_updates();        // how many frames have been shown
bool web_push_key(int code);          // false when the queue is full
void web_reset_screen();              // black screen, black palette, no keys
