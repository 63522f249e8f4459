/*
 * Builds the table of rendered fringe cases that the fringe fit is tested against. The helpers
 * `single` and `twin` set only the slit width, the separation and the screen distance of a case.
 * Every other setting keeps its default from `FringeCase` or `FringePlan`, including a line half
 * length of 450 and a 20 px band. Each braced block copies one of those cases and changes a single
 * setting, such as the hair flag, 16-bit depth, amplitude, speckle, gradient, rotation, band or
 * model.
 */
#include "fringe_table.h"

namespace synthetic {

namespace {

// `a` is the slit width and `screen` the screen distance; `expected` stays at its `Single`
// default.
FringeCase single(std::string name, double a, double screen)
{
    FringeCase c;
    c.name = std::move(name);
    c.plan.slitWidth = a;
    c.plan.screen = screen;
    return c;
}

// The argument order is separation `d` first and slit width `a` second. So `twin("...", 50, 10,
// ...)` means two 10 um slits 50 um apart, and `expected` is switched to `Double`.
FringeCase twin(std::string name, double d, double a, double screen)
{
    FringeCase c;
    c.name = std::move(name);
    c.plan.slitWidth = a;
    c.plan.separation = d;
    c.plan.screen = screen;
    c.expected = logic::FringeModel::Double;
    return c;
}

} // namespace

std::vector<FringeCase> FringeTable()
{
    std::vector<FringeCase> t;
    // Screen distances that put a slit's minima 20-80 px apart and a
    // double slit's fringes 8-35 px apart, as a set-up for each would.
    t.push_back(single("single 20 um", 20, 2581.8));
    t.push_back(single("single 50 um", 50, 2581.8));
    t.push_back(single("single 100 um", 100, 4000));
    t.push_back(single("single 200 um", 200, 8000));
    t.push_back(single("single 500 um", 500, 20000));
    // Slit widths are the named fraction of the separation: 10 of 50 is a fifth, 33 of 100 about a
    // third, 250 of 1000 a quarter.
    t.push_back(twin("double 50 um, slits a fifth", 50, 10, 2581.8));
    t.push_back(twin("double 100 um, slits a third", 100, 33, 3000));
    t.push_back(twin("double 200 um, slits a half", 200, 100, 4000));
    t.push_back(twin("double 500 um, slits a fifth", 500, 100, 8000));
    t.push_back(twin("double 1000 um, slits a quarter", 1000, 250, 15000));
    {
        FringeCase c = single("hair 80 um", 80, 3000);
        c.plan.hair = true;
        t.push_back(c);
    }
    {
        // Same plan as "single 100 um" with only `sixteenBit` set, so any difference from that
        // case comes from the bit depth alone.
        FringeCase c = single("single 100 um, 16-bit", 100, 4000);
        c.plan.sixteenBit = true;
        t.push_back(c);
    }
    {
        FringeCase c = twin("double 300 um, 16-bit", 300, 80, 6000);
        c.plan.sixteenBit = true;
        t.push_back(c);
    }
    {
        FringeCase c = single("single 100 um, saturated centre", 100, 4000);
        c.plan.amplitude = 2500;
        t.push_back(c);
    }
    {
        FringeCase c = twin("double 200 um, saturated centre", 200, 50, 4000);
        c.plan.amplitude = 1500;
        t.push_back(c);
    }
    {
        FringeCase c = single("single 100 um, speckle", 100, 4000);
        c.plan.speckle = 0.3;
        t.push_back(c);
    }
    {
        FringeCase c = twin("double 200 um, speckle", 200, 50, 4000);
        c.plan.speckle = 0.3;
        t.push_back(c);
    }
    {
        // The gradient comes with a background of 40, so the sloped light sits on a non-zero
        // floor.
        FringeCase c = single("single 100 um, gradient", 100, 4000);
        c.plan.gradient = 0.06;
        c.plan.background = 40;
        t.push_back(c);
    }
    {
        FringeCase c = single("single 100 um, turned 17 degrees", 100, 4000);
        c.plan.rotation = 17;
        // The turned cases also set a picture height (500 here, 700 below), where every other case
        // keeps the plan's default.
        c.plan.height = 500;
        t.push_back(c);
    }
    {
        FringeCase c = twin("double 200 um, turned -32 degrees", 200, 60, 4000);
        c.plan.rotation = -32;
        c.plan.height = 700;
        t.push_back(c);
    }
    {
        FringeCase c = single("single 100 um, band the fringes allow", 100, 4000);
        // Band 0 means the measurement uses the band the fringes allow instead of the default 20
        // px.
        c.band = 0;
        t.push_back(c);
    }
    {
        FringeCase c = twin("double 200 um of narrow slits as periodic", 200, 5, 4000);
        c.model = logic::FringeModel::Periodic;
        c.expected = logic::FringeModel::Periodic;
        c.half = 100;
        t.push_back(c);
    }
    return t;
}

} // namespace synthetic
