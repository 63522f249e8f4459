#pragma once
// The lattice through the spots of a diffraction pattern, and the spacing
// it stands for under the exact grating equation: the orders' direction
// cosines are m * lambda * b1 + n * lambda * b2 with b the grating's
// reciprocal lattice, and each meets the screen (screen_geometry.h) at
// distance L, tilted. The zero order's position and the screen's tilt are
// fitted with the lattice: a mesh shows both angles, a grating's line of
// orders the one about the axis across the line (the other is held). A
// 1-D grating has one family of orders on a line. Standard library only.

#include "logic/camera_model.h"
#include "logic/screen_geometry.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace logic {

struct LatticePoint {
    double x = 0, y = 0;   // the spot's centre, pixels
    double uX = 0, uY = 0; // its standard uncertainties
    double flux = 0;       // its integrated light (for the zero order)
};

struct LatticeSetup {
    double wavelength = 0.6328;       // micrometre
    double screenDistance = 0;        // L, pixels
    int zeroOrder = -1;               // index of the zero order seen; -1: the fit decides
    ScreenTilt heldTilt;              // the tilt's angles where the pattern does not show them
    // The camera the photo was taken with: the spots' centres are taken
    // back through it to the screen before the lattice is sought, and the
    // covariance of its parameters carried into the spacing's uncertainty.
    std::optional<CameraModel> camera;
    std::array<double, CameraModel::kParameters * CameraModel::kParameters> cameraCovariance{};
};

struct LatticeResult {
    int dimensions = 0;               // 1 (a grating's orders on a line) or 2 (a mesh)
    double originX = 0, originY = 0;  // the fitted zero order position, pixels
    double a1x = 0, a1y = 0;          // on the screen, from the zero order to the first orders
    double a2x = 0, a2y = 0;          // (2-D only)
    double spacing = 0, uSpacing = 0; // micrometre, exact geometry: the first family
    double spacing2 = 0, uSpacing2 = 0; // the second family (2-D)
    double angle = 0, uAngle = 0;     // degrees between the real-space lattice directions (2-D)
    double smallAngle = 0;            // lambda * L / |a1|, micrometre
    double smallAngle2 = 0;           // lambda * L / |a2| (2-D)
    double residualRms = 0;           // px, of the spots used about the fitted lattice
    int zeroOrder = -1;               // the spot taken as the zero order
    std::vector<int> orderM, orderN;  // each spot's order (n is 0 in 1-D)
    std::vector<bool> used;           // whether a spot lies on the lattice
    std::vector<double> missX, missY; // a used spot's position less where the fit puts its order, px (0 for one left out)
    int spotsUsed = 0, spotsLeftOut = 0;

    // The set-up as the pattern shows it.
    std::array<double, 2> tiltDeg{};      // about the vertical, about the horizontal axis
    std::array<double, 2> uTiltDeg{};
    std::array<bool, 2> tiltFitted{};     // false: held at the set-up's value
    bool zeroOrderSeen = false;           // a spot at the zero order was one of the points
    double misfit = 0;                    // chi-square per degree of freedom of the spots about the model
    std::string flag;                     // why the model does not fit; empty when it does
    // uSpacing's parts: the spots' scatter with the tilt as fitted, what
    // not knowing the tilt adds, and what the camera model's uncertainty
    // adds.
    double uSpacingSpots = 0, uSpacingTilt = 0, uSpacingCamera = 0;
};

struct LatticeSearch {
    std::optional<LatticeResult> lattice;
    std::string reason; // why there is none: "fewer than three spots", "spots not on a lattice"
};

// With a camera in the set-up, the result's positions (the zero order,
// the lattice vectors, the misses) are on the screen as the corrected
// pixels of ScreenPointsOf put it.
LatticeSearch FitLattice(const std::vector<LatticePoint>& points, const LatticeSetup& setup);

// The spots' centres taken back through the camera: corrected pixels
// (camera_model.h), their uncertainties through the map's Jacobian. A
// centre the lens model cannot take back is put far off every order.
std::vector<LatticePoint> ScreenPointsOf(const std::vector<LatticePoint>& points, const CameraModel& camera);

} // namespace logic
