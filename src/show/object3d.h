#pragma once
// The 3D object model: a rigid object of up to 1999 vertices and 1999
// triangles with its per-frame work arrays. Vertex, triangle and sort-list
// numbers count from 1; element 0 is unused.

struct Point3D {
    int x, y, z;
};

struct Point3Df {
    float x, y, z;
};

struct Point2D {
    int x, y;
};

struct SortEntry {
    int poly;
    int z;
};

struct polygon {
    Point2D p[4];            // screen corners p[1..3]
    int v[4];                // vertex numbers v[1..3]
    int z;                   // depth key
    int state;               // 1 faces away, 2 faces the viewer
    unsigned char *texmap;   // 128x128 texture
    Point2D t[4];            // texture corners t[1..3]
};

struct object3D {
    Point3D rotspeed;
    Point3D angle;
    int nvert;
    int npoly;
    polygon poly[2000];
    Point3D vert[2000];
    Point3Df rvert[2000];
    Point2D scr[2000];
    SortEntry sortlist[2000];
    Point3D pos;
    Point3Df lnorm[2000];
    Point3Df rlnorm[2000];
    Point3Df vnorm[2000];
    int vcolor[2000];
};
