/*
 * Sets up the console and palettes once, then each next() drives one frame until the driver
 * reports Finished.
 */
#include "show/part_alone.h"

PartAlone::PartAlone(int part, bool reduceFlashing) : part(part), driver(Seeds::Restart, part, part)
{
    console.open(kShowTitle, kScreenWidth, kScreenHeight, Format(8), 0);
    driver.buildPalettes();
    if (reduceFlashing)
        driver.reduceFlashing();
}

bool PartAlone::next()
{
    return driver.step({console, clock, tune}) != FrameDriver::Step::Finished;
}
