#pragma once
// Synthetic photos of fringes, drawn with the exact geometry of a flat
// screen at distance L (px) perpendicular to the beam: a single slit's
// sinc^2, a double slit's cos^2 under it, a hair's (a slit's pattern with
// the undiffracted beam over its centre), rendered as a camera would
// (light integrated over each pixel, noise, clipped at the top, rounded),
// 8- or 16-bit, with speckle, a gradient and any rotation. For the fringe
// tests, the windows' and the command line's.

#include "logic/intensity_grid.h"

#include <random>

namespace synthetic {

struct FringePlan {
    int width = 1000, height = 160;
    double rotation = 0;        // degrees: the fringes' normal against the rows
    double slitWidth = 100;     // a, micrometre
    double separation = 0;      // d, micrometre; 0: a single slit
    bool hair = false;          // the undiffracted beam saturates the centre
    double wavelength = 0.6328; // micrometre
    double screen = 2581.8;     // L, px
    double amplitude = 200;     // the centre's height over the background, levels of 255 (may pass the top)
    double background = 20;
    double gradient = 0;        // levels per px along the rows
    double noise = 2;           // levels of 255, Gaussian
    bool sixteenBit = false;
    double speckle = 0;         // relative deviation of a speckle of ~3 px grains
    double beamHeight = 0;      // px, the beam's Gaussian deviation along the fringes; 0: even
    double screenTilt = 0;      // degrees: the screen turned about the fringes' direction
};

struct FringePhoto {
    logic::IntensityGrid grid;
    double centreX = 0, centreY = 0; // the pattern's centre
    double normalX = 1, normalY = 0; // the fringes' normal
};

FringePhoto RenderFringes(const FringePlan& plan, std::mt19937& random);

// The line through the centre along the normal, `half` px either way.
struct Segment {
    double x1, y1, x2, y2;
};
Segment AcrossFringes(const FringePhoto& photo, double half);

} // namespace synthetic
