#pragma once
// The spacing that two marked points stand for under a calibration, as
// well as this pair can give it: the points' own positions with their
// uncertainties (a snapped spot centre, or a whole pixel, uniform within
// +-0.5 px), and the exact grating equation on a perpendicular screen,
// s = lambda sqrt(d^2 + L^2) / d, when one point is the zero order;
// otherwise the small-angle form lambda L / d, whose own error at this
// distance (taken as that of a zero-to-first-order pair) is added to the
// uncertainty as a systematic term (linearly: it has one sign). Where the
// zero order is known apart from the pair (the one a pattern fit found),
// any two neighbouring orders give the exact spacing.

#include "logic/calibration.h"

namespace logic {

struct PairEnd {
    double x = 0, y = 0;
    double uX = 0, uY = 0; // standard uncertainties, px
};

// A whole pixel as a pair end: uniform within +-0.5 px in each coordinate.
PairEnd WholePixel(int x, int y);

struct PairSpacing {
    double spacing = 0, uncertainty = 0; // micrometre; 0, 0: the points coincide
    bool exact = false;                  // the exact grating equation (else small-angle)
};

PairSpacing SpacingOfPair(const Calibration& calibration, const PairEnd& a, const PairEnd& b, bool fromZeroOrder);

// Two neighbouring orders about the zero order at `zero`, on a
// perpendicular screen: s = lambda / |n_b - n_a|, where n = (P - O) /
// sqrt(|P - O|^2 + L^2) is the direction's part in the screen's plane.
// From the zero order itself this is the exact equation above.
PairSpacing SpacingOfOrdersAbout(const Calibration& calibration, const PairEnd& a, const PairEnd& b,
                                 const PairEnd& zero);

} // namespace logic
