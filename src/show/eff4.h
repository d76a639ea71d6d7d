#pragma once
// The plasma part: a plasma in greys and blues under a wireframe star.

#include "show/eff2.h"

class eff4 : public eff2 {
public:
    int speed = -5;
    int speedstep = 1;
    int plasmatab[256]{};
    int phase1 = 0, phase2 = 0, phase3 = 0, phase4 = 0;

    static constexpr LetteringWindow lettering[] = {
        {101, 789, 1, 52, 64, 69, 20, 20},       // greetings heading
        {211, 549, 72, 54, 136, 70, 70, 45},     // first greeted name
        {211, 549, 129, 54, 148, 68, 70, 70},    // short cut across two names
        {551, 789, 149, 54, 213, 68, 70, 45},    // second and third names
        {551, 789, 216, 54, 289, 68, 70, 70},    // closing phrase, words 1-2
        {551, 789, 1, 75, 47, 84, 148, 74},      // closing phrase, word 3
        {551, 789, 48, 72, 107, 88, 70, 95},     // closing phrase, word 4
        {791, INT_MAX, 6, 5, 68, 19, 100, 80},   // the group's name
        {791, INT_MAX, 120, 22, 163, 35, 190, 81}, // the year
    };

    eff4();
    void genpal() override;
    void play() override;
    ~eff4() override;

    // Steps the phases and the speed cycle for frame f.
    void advance(int f);
    void precalc();
    void plasmatic();
    void zxyrout(object3D *o);
};
