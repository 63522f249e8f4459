#pragma once
// Synthetic photos of spots for the spot fit's tests and benchmark,
// rendered as an 8-bit camera would (light integrated over each pixel,
// noise, clipped at 255, rounded): Gaussian and Airy spots of many widths,
// saturated flat tops, ellipses, close and brighter neighbours, a zero
// order with its halo, edges, gradients, speckle, and areas without a spot.

#include "logic/intensity_grid.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace synthetic {

inline constexpr double kTop = 255;

enum class Profile { Gaussian, Airy, Disc, Halo };

struct Spot {
    Profile profile = Profile::Gaussian;
    double amplitude = 150; // peak height over the background, grey levels (may exceed the top)
    double x = 0, y = 0;
    double sigmaX = 2, sigmaY = 2; // along the spot's own axes (Airy: the core's equivalent; Disc, Halo: radius)
    double angle = 0;              // radians
};

enum class Noise { None, Gaussian, Poisson };

struct Scene {
    int width = 121, height = 121;
    std::function<double(int, int)> background = [](int, int) { return 20.0; };
    std::vector<Spot> spots; // the first is the one pressed on, if any
    Noise noise = Noise::Gaussian;
    double noiseLevel = 2;   // Gaussian: deviation; Poisson: grey levels per count
};

logic::IntensityGrid Render(const Scene& scene, std::mt19937& random);

// The stray light round a zero order: a broad halo centred on (x, y).
Spot HaloAround(double x, double y);

// The Cramer-Rao bound on the centre's variance (per coordinate) for an
// isolated round Gaussian on a flat background with Gaussian noise.
double CramerRaoVariance(const Scene& scene);

enum class Kind {
    Isolated, // round Gaussian alone on a flat background: against the Cramer-Rao bound
    Hard,     // saturated, elliptical, edge, neighbours, zero order, large, Airy, gradients
    Empty,    // no true centre within the search radius and three sigma of the start
};

struct Case {
    std::string name;
    Kind kind;
    // A scene for a trial: the spot pressed on first, the start beside it.
    std::function<Scene(std::mt19937&, int& startX, int& startY)> make;
    int trials = 60;
    bool counted = true; // whether its uncertainties count in the coverage
    bool bounded = true; // whether its mean error is held to 0.1 px
};

// The table of cases, each failure mode of a spot finder among its rows.
std::vector<Case> SpotTable();

} // namespace synthetic
