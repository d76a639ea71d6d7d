#pragma once
// Program-wide pictures and the PCX decoder.

extern unsigned char Vpismo[64000];   // decoded lettering sheet, ink is index 0
extern unsigned char pcxpalette[768]; // RGB triples of the last decoded picture

// Decodes the run-length pixel data of a 256-colour PCX file of `srclen`
// bytes into `dest`, at most `limit` pixels, after copying the file's
// trailing 768-byte palette into pcxpalette. Never writes past `limit`
// pixels and never reads past `srclen` bytes.
void Vpcxloada(int limit, char *dest, const char *src, int srclen);

// Reports the sound system's last error on standard output and exits with 1.
[[noreturn]] void MIDASerror();

// The program: starts the sound, plays the four parts, shuts down.
int korviltane_main();
