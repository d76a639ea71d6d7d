#pragma once
// Reaches into a Console for the tests, without a window on screen.

#include "window/window_console.h"

struct ConsoleProbe {
    // Queues a key press as if it had come from the keyboard.
    static void pushKey(WindowConsole &console, int code);
    // The last frame converted for the window, 0x00RRGGBB per pixel, rows
    // width() apart; null while the console is not open.
    static const uint32_t *shown(const WindowConsole &console);
    // Whether the window covers the desktop.
    static bool fullScreen(const WindowConsole &console);
};
