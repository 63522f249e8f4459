#pragma once
// The whole pattern of a photo measured: every spot found and fitted, the
// zero order chosen, the lattice through the spots under the exact
// grating equation. What the picture window's p key and the command line
// both run. Standard library only.

#include "intensity_grid.h"
#include "lattice_fit.h"
#include "pattern_spots.h"

#include <optional>
#include <vector>

namespace logic {

struct PatternMeasurement {
    std::vector<PatternSpot> spots; // brightest first; the lattice's indices are these
    LatticeSearch search;
    bool zeroOrderSnapped = false;  // the zero order is the spot at `snapped`
};

struct SnappedSpot {
    double x = 0, y = 0; // grid coordinates
};

// The zero order is the brightest spot by integrated light, unless
// `snapped` names a spot found (the one the user snapped to): then that.
PatternMeasurement MeasurePattern(const IntensityGrid& grid, LatticeSetup setup,
                                  std::optional<SnappedSpot> snapped = std::nullopt, PatternWork* work = nullptr);

} // namespace logic
