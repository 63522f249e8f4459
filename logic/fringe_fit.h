#pragma once
// Fringes along a profile fitted by least squares, in the exact geometry
// of a flat screen at distance L perpendicular to the beam: a position u
// px from the pattern's centre along the fringes' normal is seen at the
// direction cosine alpha = u / sqrt(u^2 + L^2).
//   single slit of width a (or a hair or a wire of width a, by Babinet):
//     B(s) + A sinc^2(pi a alpha / lambda)
//   double slit of separation d and slit width a:
//     B(s) + A sinc^2(pi a alpha / lambda) cos^2(pi d alpha / lambda + phase)
//   a plain periodic fringe of period P px:
//     B(s) + A cos^2(pi s / P + phase)
// with a background B(s) sloping along the line. Saturated samples are
// left out; the noise is measured on the profile itself (its scatter from
// sample to sample), the model is blurred as the camera's pixels and the
// sampling blur the light, the uncertainties come from
// the fit's covariance scaled by the residual's variance and by how far
// the residuals are correlated along the line. Standard library only.

#include "logic/calibration.h"
#include "logic/fringe_profile.h"

#include <optional>
#include <string>
#include <vector>

namespace logic {

enum class FringeModel { Single, Double, Periodic };

const char* FringeModelName(FringeModel model); // "single", "double", "periodic"
std::optional<FringeModel> FringeModelNamed(const std::string& name);

// A fit is flagged when chi-square per degree of freedom against the
// profile's own noise passes this: the noise estimate from a band of a few
// rows is itself uncertain by tens of percent.
inline constexpr double kFringeMisfitRatio = 2.0;
// A screen turned about the fringes (their spacing changing along the
// line) is flagged when its estimate passes this many uncertainties.
inline constexpr double kFringeTiltSigmas = 5.0;

struct FringeFit {
    bool settled = false;
    FringeModel model = FringeModel::Single;
    std::string modelReason;  // why this model, when the program chose it
    double centre = 0, uCentre = 0;         // px along the line (periodic: 0)
    double width = 0, uWidth = 0;           // a, micrometre; u with lambda and L
    double uWidthFit = 0;                   // the fit's share alone
    double separation = 0, uSeparation = 0; // d, micrometre (double slit)
    double uSeparationFit = 0;
    double period = 0, uPeriod = 0;         // px along the line: lambda L / a, lambda L / d or P
    double phase = 0;
    double amplitude = 0, uAmplitude = 0;
    double background = 0, slope = 0;       // level at the line's middle, per px
    double noise = 0;                       // of one sample, levels
    double chiSquarePerDof = 0;             // the residual's variance over the noise's
    double correlation = 1;                 // the residual's correlation length, in samples
    bool misfit = false;
    // The screen's turn about the fringes as the residuals show it (the
    // fit takes it as 0), degrees; flagged when significant.
    double tiltDeg = 0, uTiltDeg = 0;
    bool tiltFlagged = false;
    std::vector<double> curve;              // the model at every sample
    std::vector<double> residuals;          // sample less model (0 where saturated)
    std::vector<double> extrema;            // fitted minima (single) or maxima, px along the line
    int samplesUsed = 0;
};

// `alongNormal` is the cosine of the angle between the line and the
// fringes' normal (1 when the line crosses them square). With no model
// given, single and double slits are both fitted and the double taken when
// its fringes explain the light; a plain periodic fringe when neither slit
// fits and it does.
FringeFit FitFringes(const Profile& profile, const Calibration& calibration, std::optional<FringeModel> model,
                     double alongNormal = 1);

// "The profile fits the double-slit model poorly (χ²/dof = 12)".
std::string FringeMisfitText(const FringeFit& fit);
// "The fringes' spacing changes along the line: ..." for a flagged turn.
std::string FringeTiltText(const FringeFit& fit);
// Why the fit's values are not to be trusted to their uncertainty: the
// misfit's and the turn's texts, "; " between; empty when neither.
std::string FringeFlagText(const FringeFit& fit);

} // namespace logic
