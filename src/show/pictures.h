#pragma once
// The pictures: the lettering sheet every part cuts its words from, the
// palette of the last decoded picture, and the PCX decoder.

#include "show/screen.h"

extern unsigned char Vpismo[kScreenBytes]; // decoded lettering sheet, ink is index 0
extern unsigned char pcxpalette[768];      // RGB triples of the last decoded picture

// Decodes the run-length pixel data of a 256-colour PCX file of `srclen`
// bytes into `dest`, at most `limit` pixels, after copying the file's
// trailing 768-byte palette into pcxpalette. Never writes past `limit`
// pixels and never reads past `srclen` bytes.
void Vpcxloada(int limit, char *dest, const char *src, int srclen);

// Decodes the embedded lettering sheet into Vpismo.
void decodeLetteringSheet();
