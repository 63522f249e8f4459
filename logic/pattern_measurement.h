#pragma once
// The whole pattern of a photo measured: every spot found and fitted, the
// zero order chosen, the lattice through the spots under the exact
// grating equation. What the picture window's p key and the command line
// both run. Standard library only.

#include "logic/intensity_grid.h"
#include "logic/lattice_fit.h"
#include "logic/pattern_spots.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace logic {

struct PatternMeasurement {
    std::vector<PatternSpot> spots; // brightest first; the lattice's indices are these
    LatticeSearch search;
    bool zeroOrderSnapped = false;  // the zero order is the spot at `snapped`
    std::string channel;            // the grid's colour channel; empty: grey or the luminance
};

struct SnappedSpot {
    double x = 0, y = 0; // grid coordinates
};

// The zero order is the brightest spot by integrated light, unless
// `snapped` names a spot found (the one the user snapped to): then that.
PatternMeasurement MeasurePattern(const IntensityGrid& grid, LatticeSetup setup,
                                  std::optional<SnappedSpot> snapped = std::nullopt, PatternWork* work = nullptr);

// How many threads (at most `wanted`, at least one) the pattern of a
// width x height picture can be measured on, where fits(bytes) says whether
// that much more memory can be had; 0 when not even one thread's fits.
// Counted: the intensity grid the picture becomes, and each search
// thread's stack and maps of its tile.
unsigned PatternThreadsFitting(int width, int height, unsigned wanted, const std::function<bool(std::uint64_t)>& fits);

} // namespace logic
