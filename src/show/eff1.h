#pragma once
// The fire part: fifteen glowing blobs over a blue-white fire.

#include "show/eff.h"

class eff1 : public eff {
public:
    // Rows 0..223 of 320 bytes; screen row n is plane row n. Linear
    // indexing across rows is part of the fire's look, hence flat arrays.
    unsigned char oldfire[224 * kScreenWidth]{};
    unsigned char newfire[224 * kScreenWidth]{};

    static constexpr LetteringWindow lettering[] = {
        {264, 799, 6, 5, 68, 19, 160, 25},     // the group's name
        {529, 799, 71, 6, 175, 20, 160, 45},   // "presents"
        {651, 799, 5, 22, 163, 35, 160, 65},   // the event and the year
        {801, 1299, 177, 6, 290, 20, 120, 70}, // the title
    };

    eff1();
    void genpal() override;
    void play() override;
    ~eff1() override;

    static constexpr int nblobs = 15;

    // Where the blobs stand in frame f: the x, y each putplot gets.
    static void blobplaces(int f, int xs[nblobs], int ys[nblobs]);

    void putplot(int x, int y);
    // Adds an 80x60 sprite into pixels the way putplot adds the blob.
    void addsprite(const unsigned char *sprite, int x, int y);
    void newgr();
    void scrollup2();
};
