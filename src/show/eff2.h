#pragma once
// The 3D host effect: the transform pipeline (pipeline3d.cpp), the
// rasterisers (raster3d.cpp), the backdrop patterns (backdrop.cpp), the
// solids (meshes.cpp), and the shaded-solids part itself (eff2.cpp). The
// textured cube and the plasma star build on it.

#include "show/eff.h"
#include "show/object3d.h"

class eff2 : public eff {
public:
    int dir = 1;
    int counter = 0;
    Point3D light{0, 0, -1};
    int viewdist = 400;
    object3D obj{};
    object3D star{};
    Point3Df lightdir{};
    float sintab[361]{};
    float costab[361]{};
    unsigned char backdrop[kScreenBytes]{};
    int nvisible = 0;

    static constexpr LetteringWindow lettering[] = {
        {201, 1499, 168, 22, 215, 35, 220, 20}, // "Some"
        {501, 1499, 221, 22, 245, 35, 235, 44}, // "3D"
        {801, 1499, 252, 22, 295, 35, 220, 64}, // "stuff"
    };

    eff2();
    void genpal() override;
    void play() override;
    ~eff2() override;

    // Scene of the shaded-solids part.
    void fractik(int pattern);
    void declare3(object3D *o);
    void hvezda(object3D *o);

    // Pipeline.
    void sincosini();
    void Ginitnorm(object3D *o, Point3D *lightvec, Point3Df *unitlight);
    void calcnormals(object3D *o, int i, float *x, float *y, float *z);
    void uppgradeobject(object3D *o);
    void Gzxyrout(object3D *o);
    // The matrix of the object's current angles: about Z, then Y, then X.
    void rotation(const object3D *o, float m[3][3]);
    void perspektive(object3D *o);
    void Greadin(object3D *o);
    void QUICKSORT(int l, int r, object3D *o);
    void qs(int l, int r, object3D *o);

    // Rasterisers.
    void Gputpolys(object3D *o);
    void putWirepolys(object3D *o, unsigned char colour);
    void Gourtriangle(int x1, int y1, int x2, int y2, int x3, int y3,
                      int c1, int c2, int c3, unsigned char *buf);
};
