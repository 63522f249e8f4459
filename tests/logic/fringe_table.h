#pragma once
// The table of rendered fringe photos the fringe fit is held to: single
// slits of 20-500 um, double slits of 50-1000 um with slits a fifth to a
// half of their separation, hairs; 8- and 16-bit, saturated centres,
// speckle, a gradient, the pattern turned against the rows.

#include "logic/fringe_fit.h"
#include "synthetic_fringes.h"

#include <optional>
#include <string>
#include <vector>

namespace synthetic {

struct FringeCase {
    std::string name;
    FringePlan plan;
    double half = 450;                       // the line's half length, px
    double band = 20;                        // px; 0: the band the fringes allow
    std::optional<logic::FringeModel> model; // given; else the program's choice
    logic::FringeModel expected = logic::FringeModel::Single;
};

std::vector<FringeCase> FringeTable();

} // namespace synthetic
