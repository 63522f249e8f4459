#pragma once
// Every spot of a diffraction photo, found and fitted by the one spot fit,
// as the points the lattice fit takes. Standard library only.

#include "intensity_grid.h"
#include "lattice_fit.h"
#include "spot_fit.h"

#include <vector>

namespace logic {

struct PatternSpot {
    SpotCentre centre;
    double flux = 0; // integrated light over the background
};

// The spots of the whole grid, brightest first (on every core).
std::vector<PatternSpot> FindPatternSpots(const IntensityGrid& grid);

// The spots as points for the lattice fit.
std::vector<LatticePoint> LatticePoints(const std::vector<PatternSpot>& spots);

} // namespace logic
