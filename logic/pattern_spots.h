#pragma once
// Every spot of a diffraction photo, found and fitted by the one spot fit,
// as the points the lattice fit takes. Standard library only.

#include "logic/intensity_grid.h"
#include "logic/lattice_fit.h"
#include "logic/spot_fit.h"

#include <functional>
#include <vector>

namespace logic {

// How a caller follows and stops the search. Both are called from the
// search's threads, at once from several: they must be thread-safe.
struct PatternWork {
    std::function<void(int tilesDone, int tiles)> progress;
    std::function<bool()> cancelled; // true: look at no further tile
    unsigned threads = 0;            // at most this many threads; 0: one a usable core
};

struct PatternSpot {
    SpotCentre centre;
    double flux = 0; // integrated light over the background
};

// The spots of the whole grid, brightest first (on every core). Once
// `work->cancelled` says so, no further tile is looked at and the spots
// returned are incomplete.
std::vector<PatternSpot> FindPatternSpots(const IntensityGrid& grid, PatternWork* work = nullptr);

// The spots as points for the lattice fit.
std::vector<LatticePoint> LatticePoints(const std::vector<PatternSpot>& spots);

} // namespace logic
