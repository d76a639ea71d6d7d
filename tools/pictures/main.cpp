// korviltane-pictures: makes the program's embedded pictures.
//   korviltane-pictures OUTDIR             writes pismo.pcx, tdata.pcx, texture.raw
//   korviltane-pictures --preview OUTDIR   also writes preview PNGs there

#include <cstdio>
#include <cstring>
#include <fstream>

#include "image.h"

namespace {

// The piece sizes and boxes in makeLettering() are fixed numbers, so a font with other proportions
// can push ink out of its room and end the run with status 1.
constexpr const char *kFont = "/usr/share/fonts/truetype/liberation/LiberationSerif-BoldItalic.ttf";

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

int usage()
{
    std::fprintf(stderr, "usage: korviltane-pictures [--preview] OUTDIR\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    bool preview = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0)
            preview = true;
        else if (dir.empty())
            dir = argv[i];
        else
            return usage();
    }
    if (dir.empty())
        return usage();

    // The fill 255 is the sheet's paper: makeLettering() sets only ink pixels and the palette.
    IndexedImage sheet(320, 200, 255);
    IndexedImage portrait(128, 128, 0);
    if (!makeLettering(kFont, sheet) || !makePortrait(portrait))
        return 1;
    std::vector<uint8_t> blob = makeBlob();

    // The previews show the pictures as read back from the files.
    std::vector<uint8_t> pismo = encodePcx(sheet), tdata = encodePcx(portrait);
    // Empty images will do, as decodePcx() takes the size from the file's header and allocates the
    // pixels itself.
    IndexedImage sheetBack(0, 0, 0), portraitBack(0, 0, 0);
    // Runs before anything is written, so a picture that fails here leaves the files in the
    // directory as they were. Only pixels are compared, not palettes.
    if (!decodePcx(pismo, sheetBack) || !decodePcx(tdata, portraitBack) || sheetBack.pixels != sheet.pixels ||
        portraitBack.pixels != portrait.pixels) {
        std::fprintf(stderr, "a PCX file does not read back as its picture\n");
        return 1;
    }
    // The first failed write skips the rest, but files already written stay. The blob goes out
    // without a header, as 80 * 60 = 4800 bytes.
    bool ok = writeFile(dir + "/pismo.pcx", pismo) && writeFile(dir + "/tdata.pcx", tdata) &&
              writeFile(dir + "/texture.raw", blob);
    if (ok && preview)
        ok = writePreviews(dir, sheetBack, portraitBack, blob);
    if (!ok) {
        std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
