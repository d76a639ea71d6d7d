#pragma once
// The show's one picture: 320x200 bytes of palette indices, row-major, 320
// bytes per row, origin top left; and the title it is shown under.

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
inline constexpr int kPaletteSize = 256;

inline constexpr char kShowTitle[] = "Korviltane - Zentu 1999";
