#pragma once
// Least-squares fit (Levenberg-Marquardt) of one or more elliptical
// Gaussian spots over a polynomial background to sampled pixels, with the
// standard uncertainties of the first spot's centre from the fit's
// covariance scaled by its residual. Standard library only.

#include <vector>

namespace logic {

// amplitude * exp(-(a dx^2 + 2 b dx dy + c dy^2) / 2), dx = x - centre x,
// in pixels: (a b; b c) is the inverse of the spot's covariance.
struct GaussianSpot {
    double amplitude = 0;
    double x = 0;
    double y = 0;
    double a = 1, b = 0, c = 1;
};

struct FitSample {
    double x, y, value;
};

struct GaussianFit {
    bool settled = false;
    std::vector<GaussianSpot> spots;
    double background = 0;  // the background's level at the window's centre
    double uX = 0, uY = 0;  // standard uncertainties of the first spot's centre
    double uAmplitude = 0;  // and of its amplitude
    double residualRms = 0;
    std::vector<double> residuals; // model minus sample, in the samples' order
};

// Fits `start` (the first spot is the one measured) to `samples`, about
// the window centred on (centreX, centreY) with half-size `halfSize`
// pixels, with a background polynomial of `backgroundOrder` (0 to 3), in
// at most `iterations` steps (not settled past them).
GaussianFit FitGaussians(const std::vector<FitSample>& samples, double centreX, double centreY, double halfSize,
                         const std::vector<GaussianSpot>& start, int backgroundOrder, int iterations = 60);

} // namespace logic
