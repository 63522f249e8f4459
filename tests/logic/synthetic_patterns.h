#pragma once
// Synthetic photos of whole diffraction patterns, drawn with the exact
// grating equation: a 1-D grating's orders on a line or a 2-D mesh's
// orders, seen on a flat screen at distance L (in pixels), perpendicular
// to the beam or tilted, through a lens that may distort and pixels that
// may be taller than wide, rendered as an 8-bit camera would (see
// synthetic_spots.h).
// For the pattern tests, the window tests and the command-line test.

#include "synthetic_spots.h"

#include "logic/camera_model.h"

#include <optional>
#include <random>
#include <string>

namespace synthetic {

inline constexpr double kLambda = 0.6328; // micrometre
inline const double kScreen = 100.0 * 284.0 / 11.0;

struct PatternPlan {
    int width = 1200, height = 1200;
    double spacing1 = 200;     // px between the zero and the first orders, small-angle
    double spacing2 = 0;       // the second family's; 0: a 1-D grating
    double rotation = 0;       // degrees: the first family's direction on the screen
    double between = 90;       // degrees between the two families' directions
    int orders = 7;            // at most this many on each side of the zero order
    double reach = 0.5;        // no order beyond x / L = reach
    double sigma = 3;          // the spots' width, px
    double zeroAmplitude = 20 * kTop; // over the background (saturated beyond kTop)
    double firstAmplitude = 3 * kTop;
    bool halo = false;         // stray light round the zero order
    bool gradient = false;     // a background sloping across the photo
    double missing = 0;        // the share of orders beyond the first left out
    int dust = 1;              // specks off the lattice
    double noise = 2;          // grey levels, Gaussian
    // The set-up's faults.
    double tiltVertical = 0, tiltHorizontal = 0; // degrees, the screen about its axes
    bool beamStop = false;     // the zero order blocked
    double distortion = 0;     // radial, at the frame's corner (0.01: 1 % barrel; negative: pincushion)
    double aspect = 1;         // a pixel's height over its width
    // Or a whole camera: the screen (its pixels seen square-on, the beam's
    // point at the photo's middle) seen through `view` (to the undistorted
    // image, in square pixels of fx) and the lens and pixels of `camera`.
    std::optional<logic::CameraModel> camera;
    std::optional<logic::Homography> view;
};

struct PatternPhoto {
    Scene scene;
    double spacing1 = 0, spacing2 = 0; // micrometre, the truth
    double angle = 0;                  // degrees between the real-space lattice directions
    int orders = 0;                    // orders drawn (dust not counted)
};

PatternPhoto MakePatternPhoto(const PatternPlan& plan, std::mt19937& random);

} // namespace synthetic
