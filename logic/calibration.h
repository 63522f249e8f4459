#pragma once
// A calibration of the user's set-up: the wavelength and the screen
// distance in pixels (the two quantities the spacing depends on), each
// with its standard uncertainty, how and when it was made; the built-in
// "default" is the two-press formula's own constants. Calibrations are
// kept in one human-readable text, read and written here. Standard
// library only.

#include "logic/camera_model.h"
#include "logic/lattice_fit.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace logic {

// The camera fitted from photos of a printed checkerboard: its model, the
// covariance of the model's parameters (CameraModel::Parameters' order),
// and how well it reproduced the boards' corners.
struct CalibratedCamera {
    CameraModel model;
    std::array<double, CameraModel::kParameters * CameraModel::kParameters> covariance{};
    double rmsPx = 0; // the corners' reprojection error
    int boards = 0;   // photos it was fitted from

    bool operator==(const CalibratedCamera&) const = default;
};

struct Calibration {
    std::string name;
    double wavelength = 0;       // micrometre
    double uWavelength = 0;
    double screenDistance = 0;   // L, pixels
    double uScreenDistance = 0;
    std::string made;            // the date it was made, YYYY-MM-DD
    std::string method;          // "typed", or how it was fitted
    // The camera the set-up's photos are taken with; none: a perfect
    // camera square to the screen (and every calibration before cameras).
    std::optional<CalibratedCamera> camera;
    // The screen's tilt as the reference showed it (about the vertical,
    // about the horizontal axis), degrees; an angle not known is 0 with no
    // uncertainty and held there.
    std::array<bool, 2> tiltKnown{};
    std::array<double, 2> tiltDeg{}, uTiltDeg{};
    // Lines of keys this version does not know (a newer version's), as
    // they were in the file: written back unchanged.
    std::vector<std::string> unknownLines;

    bool operator==(const Calibration&) const = default;
};

inline constexpr const char* kDefaultCalibrationName = "default";
// The two-press formula's constants, exactly, with no uncertainty.
Calibration DefaultCalibration();

// Why a calibration cannot be kept (naming the field), or nothing.
std::optional<std::string> CalibrationProblem(const Calibration& calibration);

// The set-ups the program measures: lasers from the far ultraviolet to the
// far infrared, and a screen distance from a few pixels' worth to the far
// distance of a narrow view. A value outside was given in another unit, or
// fitted from the wrong reference: refused when typed or fitted, with a
// hint at the unit meant. A kept calibration outside still reads.
inline constexpr double kLeastWavelengthNm = 100, kGreatestWavelengthNm = 20000;
inline constexpr double kLeastScreenDistance = 10, kGreatestScreenDistance = 1e7; // px
// "0.6328 nm is not a laser's wavelength; did you mean 632.8 nm?", or nothing.
std::optional<std::string> WavelengthRangeProblem(double nanometre);
std::optional<std::string> ScreenDistanceRangeProblem(double pixels);
// The first of the two for a calibration (its wavelength in micrometre).
std::optional<std::string> CalibrationRangeProblem(const Calibration& calibration);

// The spacing of two whole-pixel points under a calibration, small-angle
// form lambda L / d, with its standard uncertainty from those of lambda
// and L, a uniform +-0.5 px in each coordinate, and the small-angle form's
// own error at this distance (as pair_spacing.h gives it).
struct CalibratedSpacing {
    double spacing = 0, uncertainty = 0; // micrometre
};
CalibratedSpacing SpacingUnder(const Calibration& calibration, int x1, int y1, int x2, int y2);

// A pattern's spacing's uncertainty widened by those of lambda and L
// (the spacing scales with both).
double WithSetupUncertainty(double spacing, double uFromSpots, const Calibration& calibration);

// What a pattern's first spacing's uncertainty is made of, each part as
// its contribution to u(s), micrometre: the spots' scatter, the
// wavelength's and the screen distance's uncertainties, the screen's tilt
// as far as it is not known, and the camera model's.
struct UncertaintyBudget {
    double spots = 0, wavelength = 0, screenDistance = 0, tilt = 0, camera = 0;
    double Total() const;
};
UncertaintyBudget BudgetOf(const LatticeResult& lattice, const Calibration& calibration);
// The largest part in words ("the screen distance L").
std::string LimitedBy(const UncertaintyBudget& budget);

// A calibration applied to a whole pattern, the one place that does so:
// the set-up its fit runs under (lambda and L), and the fitted lattice with
// the spacings' uncertainties widened by those of lambda and L.
LatticeSetup SetupUnder(const Calibration& calibration);
LatticeResult UnderCalibration(LatticeResult lattice, const Calibration& calibration);

// L fitted from a reference of known pitch: the screen distance at which
// the whole pattern's exact-geometry spacing (the first family's) equals
// the pitch, with its uncertainty from the spots, the pitch and lambda.
struct ScreenDistanceFit {
    double screenDistance = 0, uncertainty = 0; // px
    double residualRms = 0;                      // px
    int spotsUsed = 0;
    // The screen's tilt as the reference showed it (lattice_fit.h).
    std::array<bool, 2> tiltFitted{};
    std::array<double, 2> tiltDeg{}, uTiltDeg{};
    std::string problem; // why there is no fit
};
ScreenDistanceFit FitScreenDistance(const std::vector<LatticePoint>& spots, double pitch, double uPitch,
                                    double wavelength, double uWavelength);

// The kept calibrations and the one chosen.
struct CalibrationBook {
    std::vector<Calibration> calibrations; // the default never among them
    std::string chosen = kDefaultCalibrationName;
    std::vector<std::string> unknownLines; // before the first calibration
};

// Texts (names, dates, methods) are kept escaped (kept_text.h), each read
// back exactly; a key this version does not know is read past and written
// back as it was, so that a newer version's calibrations survive.
// Throws std::runtime_error naming the line that is not understood.
CalibrationBook ParseCalibrations(const std::string& text);
std::string FormatCalibrations(const CalibrationBook& book);

// A change to the book, applied to what the file holds just before it is
// written, so that two programs never drop each other's calibrations.
// Put replaces the calibration named `replacing` (or adds it); what the
// replaced one held of a newer version's stays with it.
void PutCalibration(CalibrationBook& book, const Calibration& calibration, const std::string& replacing);
void RemoveCalibration(CalibrationBook& book, const std::string& name);
const Calibration* FindCalibration(const CalibrationBook& book, const std::string& name);

} // namespace logic
