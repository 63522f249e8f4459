#pragma once
// The light along a line of a picture: samples at sub-pixel steps from the
// stored levels (bilinear between pixel centres, so 16-bit levels keep
// their resolution), each the mean across a band perpendicular to the
// line; a sample that touches a saturated pixel is marked, since the true
// light there is unknown. Standard library only.

#include "logic/intensity_grid.h"

#include <cmath>
#include <vector>

namespace logic {

struct ProfileLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // grid coordinates
    double band = 1;                        // px across the line, at least 1
};

struct ProfileSample {
    double position = 0; // px along the line from (x1, y1)
    double level = 0;    // the band's mean level
    bool saturated = false;
};

struct Profile {
    ProfileLine line;
    double step = 0.5;          // px between samples
    double levelStep = 1;       // the grid's
    // Per sample, the spread of the band's rows about their mean divided
    // by sqrt(rows): the noise of the mean as the band itself shows it
    // (0 for a band of one row).
    std::vector<ProfileSample> samples;
    std::vector<double> bandSpread;
    // Per sample, the variance (px^2) along the line of the blur that
    // interpolating between pixel centres adds there: a model compared
    // with the samples is blurred the same.
    std::vector<double> blur;
    int rows = 1;               // rows across the band
    double top = HUGE_VAL;      // the lowest saturated level sampled; none: HUGE_VAL
};

inline constexpr double kProfileStep = 0.5;

// Samples the line from end to end (both included) every `step` px. A
// sample whose band leaves the grid is left out. A line shorter than a
// step gives no samples.
Profile SampleProfile(const IntensityGrid& grid, const ProfileLine& line, double step = kProfileStep);

} // namespace logic
