#pragma once
// The texture-mapped cube part: a portrait on every face of a gliding cube.

#include "show/eff2.h"

struct TexEdge {
    int x;   // screen column
    int tx;  // texel column
    int ty;  // texel row
};

class eff3 : public eff2 {
public:
    unsigned char texbuf[16384]{};
    TexEdge shortedge[kScreenHeight]{};
    TexEdge longedge[kScreenHeight]{};

    static constexpr LetteringWindow lettering[] = {
        {401, 899, 1, 38, 155, 51, 100, 20},   // a name
        {401, 899, 159, 42, 211, 51, 140, 44}, // "comes"
    };

    eff3();
    void genpal() override;
    void play() override;
    ~eff3() override;

    void cube(object3D *o);
    void preptexture(object3D *o);
    void textrputpolys(object3D *o);
    void texpolygon(polygon *tri, unsigned char *buf);
    void xchange2(int *a, int *b, int *c, int *d);
    void xchange(int *a, int *b, int *c, int *d, int *e, int *f);
};
