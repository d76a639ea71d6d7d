#pragma once
// Shared by the effects' tests: an effect drawing into a frame buffer of
// its own, and a lettering sheet replaced for the length of one test.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "show/eff.h"
#include "show/pictures.h"

// The effect drawing into its own frame buffer, cleared before every
// frame as the driver clears it.
template <class Effect>
struct EffectFrame : ::testing::Test {
    std::unique_ptr<Effect> e = std::make_unique<Effect>();
    std::vector<unsigned char> buf = std::vector<unsigned char>(kScreenBytes, 0);

    void SetUp() override
    {
        e->width = kScreenWidth;
        e->height = kScreenHeight;
        e->pixels = buf.data();
    }
    void playFrame()
    {
        std::fill(buf.begin(), buf.end(), 0);
        e->play();
    }
    unsigned char at(int x, int y) const { return buf[y * kScreenWidth + x]; }

    // Whether the frame shows the window as a solid block in colour c (as it
    // does with an all-ink lettering sheet).
    bool solid(const LetteringWindow &w, int c) const
    {
        for (int y = 0; y <= w.sy2 - w.sy1; ++y)
            for (int x = 0; x <= w.sx2 - w.sx1; ++x)
                if (at(w.dx + x, w.dy + y) != c)
                    return false;
        return true;
    }
};

// Fills the lettering sheet with one value (0 is ink everywhere), with ink
// added at the given (x, y) points; puts the real sheet back afterwards.
class SheetOverride {
public:
    explicit SheetOverride(unsigned char fill, std::initializer_list<std::pair<int, int>> ink = {})
        : saved(std::begin(Vpismo), std::end(Vpismo))
    {
        std::fill(std::begin(Vpismo), std::end(Vpismo), fill);
        for (auto [x, y] : ink)
            Vpismo[y * kScreenWidth + x] = 0;
    }
    ~SheetOverride() { std::copy(saved.begin(), saved.end(), Vpismo); }
    SheetOverride(const SheetOverride &) = delete;
    SheetOverride &operator=(const SheetOverride &) = delete;

private:
    std::vector<unsigned char> saved;
};
