#pragma once
// The pictures compiled into the program (made from data/ at build time).

extern const unsigned char pismo[];    // lettering sheet, 320x200 PCX
extern const int pismo_size;
extern const unsigned char tdata[];    // texture portrait, 128x128 PCX
extern const int tdata_size;
extern const unsigned char texture[];  // blob sprite, 80x60 raw bytes 0..30
extern const int texture_size;
