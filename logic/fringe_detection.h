#pragma once
// Whether a picture shows evenly spaced fringes (a slit's, a hair's) rather
// than spots, seen in its light directly: the light's edges run one way
// across the picture, and across them it rises and falls three times or
// more, far beyond the noise. For the photos whose fringes the spot fit
// finds no spots in. Standard library only.

#include "logic/intensity_grid.h"

namespace logic {

bool GridShowsFringes(const IntensityGrid& grid);

} // namespace logic
