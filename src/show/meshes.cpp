// The two solids of the shaded-solids part, as fixed tables.
#include "show/eff2.h"

namespace {

struct ShapeData {
    Point3D rotspeed, angle, pos;
    int nvert, npoly;
    const Point3D *vert;       // vertices 1..nvert
    const int (*tri)[3];       // triangles 1..npoly, 1-based vertex numbers
};

// Writes a shape into an object; every other field stays as it is.
void writeShape(object3D *o, const ShapeData &s)
{
    o->rotspeed = s.rotspeed;
    o->angle = s.angle;
    o->pos = s.pos;
    o->nvert = s.nvert;
    o->npoly = s.npoly;
    for (int i = 1; i <= s.nvert; ++i)
        o->vert[i] = s.vert[i - 1];
    for (int i = 1; i <= s.npoly; ++i)
        for (int k = 0; k < 3; ++k)
            o->poly[i].v[k + 1] = s.tri[i - 1][k];
}

// A cube with corners at +-20 and a low pyramid on every face.
constexpr Point3D kFacetedCubeVerts[14] = {
    {0, 30, 0},    {-20, 20, 20},   {20, 20, 20},   {-30, 0, 0},   {0, 0, 30},
    {30, 0, 0},    {-20, -20, 20},  {20, -20, 20},  {0, -30, 0},   {-20, 20, -20},
    {20, 20, -20}, {0, 0, -30},     {-20, -20, -20}, {20, -20, -20},
};
constexpr int kFacetedCubeTris[24][3] = {
    {1, 2, 3},    {1, 3, 11},  {1, 11, 10}, {1, 10, 2},  {2, 5, 3},    {3, 6, 11},
    {11, 12, 10}, {10, 4, 2},  {2, 7, 5},   {3, 5, 8},   {3, 8, 6},    {11, 6, 14},
    {11, 14, 12}, {10, 12, 13}, {10, 13, 4}, {2, 4, 7},   {7, 9, 8},    {8, 9, 14},
    {14, 9, 13},  {13, 9, 7},  {5, 7, 8},   {6, 8, 14},  {12, 14, 13}, {4, 13, 7},
};

// A cube of edge 54 whose every face is a four-pointed star: a spike over
// each face centre and one over each edge midpoint.
constexpr Point3D kStarVerts[26] = {
    {-3, 19, 81},  {51, 19, 81},  {51, 73, 81},  {-3, 73, 81},  {-3, 19, 27},
    {51, 19, 27},  {51, 73, 27},  {-3, 73, 27},  {24, 46, 108}, {24, -8, 54},
    {78, 46, 54},  {24, 46, 0},   {24, 100, 54}, {-30, 46, 54}, {-30, 46, 108},
    {24, 100, 108}, {24, 100, 0}, {78, 46, 0},   {24, -8, 0},   {-30, -8, 54},
    {-30, 46, 0},  {78, -8, 54},  {78, 46, 108}, {24, -8, 108}, {78, 100, 54},
    {-30, 100, 54},
};
constexpr int kStarTris[48][3] = {
    {24, 2, 9},   {9, 16, 4},   {20, 5, 10},  {10, 22, 2},  {22, 6, 11},  {11, 25, 3},
    {25, 7, 13},  {13, 26, 4},  {26, 8, 14},  {14, 20, 1},  {21, 8, 12},  {12, 18, 6},
    {9, 23, 3},   {1, 9, 15},   {10, 19, 6},  {1, 10, 24},  {11, 18, 7},  {2, 11, 23},
    {12, 17, 7},  {5, 12, 19},  {13, 17, 8},  {3, 13, 16},  {14, 21, 5},  {4, 14, 15},
    {15, 9, 4},   {15, 14, 1},  {9, 3, 16},   {16, 13, 4},  {12, 8, 17},  {13, 7, 17},
    {12, 7, 18},  {11, 6, 18},  {10, 5, 19},  {19, 12, 6},  {1, 20, 10},  {14, 5, 20},
    {5, 21, 12},  {14, 8, 21},  {10, 6, 22},  {2, 22, 11},  {9, 2, 23},   {23, 11, 3},
    {1, 24, 9},   {24, 10, 2},  {11, 7, 25},  {3, 25, 13},  {13, 8, 26},  {4, 26, 14},
};


} // namespace

void eff2::declare3(object3D *o)
{
    writeShape(o, {{1, 1, 1}, {0, 0, 0}, {0, 0, -270}, 14, 24, kFacetedCubeVerts,
                   kFacetedCubeTris});
}

void eff2::hvezda(object3D *o)
{
    writeShape(o, {{2, 2, 2}, {0, 0, 0}, {0, 20, 0}, 26, 48, kStarVerts, kStarTris});
}
