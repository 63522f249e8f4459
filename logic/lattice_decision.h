#pragma once
// Whether a lattice found through a photo's spots is one: the spots must
// lie on it far beyond what chance puts on a lattice fitted to as many
// points scattered at random over the same area, its orders must be
// farther apart than the spots are wide, fill the region where the spots
// lie, and hold the bright spots. Evenly spaced fringes (a slit's) are
// told apart from spots. Standard library only.

#include "logic/intensity_grid.h"
#include "logic/lattice_fit.h"
#include "logic/pattern_spots.h"

#include <string>
#include <vector>

namespace logic {

// At most this many false lattices are expected per photo of random spots.
inline constexpr double kFalseLatticeRate = 1e-3;

struct LatticeDecision {
    bool accepted = false;
    std::string reason;        // why refused, as the message's tail after "No lattice: "
    double falseAlarms = 0;    // the lattices expected by chance with as many spots on them
    int onLattice = 0, spots = 0;
};

// The decision on `lattice`, fitted through `spots` (the lattice's indices
// are theirs).
LatticeDecision DecideLattice(const std::vector<PatternSpot>& spots, const LatticeResult& lattice);

// The lattice through the spots that the decision accepts, sought among
// them all, then among the brightest half, quarter and eighth (where
// texture and specks outnumber the orders); else why there is none, as
// for all the spots. Its indices are the spots'.
LatticeSearch DecidedLattice(const std::vector<PatternSpot>& spots, const LatticeSetup& setup);

// The decision as a whole-pattern measurement gives it: the lattice that
// DecidedLattice accepts, or why there is none, with fringes (as pieces of
// spots, or in the light of `grid` where the spot fit found none in them)
// said to be fringes.
LatticeSearch DecidePattern(const IntensityGrid& grid, const std::vector<PatternSpot>& spots, const LatticeSetup& setup);

// Whether the spots are the pieces of evenly spaced fringes rather than
// spots: most of them are stretched far along one axis.
bool LooksLikeFringes(const std::vector<PatternSpot>& spots);

// The reason given for fringes.
inline constexpr const char* kFringesReason = "these are fringes, not spots; measure them along a line with l";

// The number of lattices expected to hold `onLattice` of `spots` points
// by chance when each lies within reach of an order with probability
// `chance`, over `tests` lattices tried: the false-alarm count.
double ExpectedFalseLattices(int spots, int onLattice, double chance, double tests);

} // namespace logic
