// A pattern photographed through a known camera: its spots taken back
// through the camera model before the lattice is sought, the camera's
// covariance carried into the spacing's uncertainty.

#include "logic/calibration.h"
#include "logic/lattice_fit.h"
#include "logic/pattern_spots.h"
#include "synthetic_patterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace synthetic;

// A 1400 x 1400 camera whose lens bends the frame's corner by `corner`.
logic::CameraModel cameraOf(double corner, double aspect)
{
    logic::CameraModel c{1800, 1800 * aspect, 701.3, 698.6};
    c.k1 = corner / ((700.0 * 700 * 2) / (1800.0 * 1800));
    c.p1 = 2e-4;
    return c;
}

PatternPlan meshThrough(const logic::CameraModel& camera, double tiltV = 0)
{
    PatternPlan p;
    p.width = p.height = 1400;
    p.spacing1 = 130;
    p.spacing2 = 150;
    p.orders = 5;
    p.tiltVertical = tiltV;
    p.camera = camera;
    return p;
}

struct Got {
    logic::LatticeResult lattice;
    double truth = 0;
};

Got measured(const PatternPlan& plan, const logic::LatticeSetup& setup, unsigned seed)
{
    std::mt19937 random(seed);
    const PatternPhoto photo = MakePatternPhoto(plan, random);
    const logic::LatticeSearch search =
        logic::FitLattice(logic::LatticePoints(logic::FindPatternSpots(Render(photo.scene, random))), setup);
    EXPECT_TRUE(search.lattice) << search.reason;
    Got got;
    if (search.lattice)
        got.lattice = *search.lattice;
    // The first family is the shorter lattice vector on the screen: the
    // larger spacing of the two.
    got.truth = std::fabs(got.lattice.spacing - photo.spacing1) < std::fabs(got.lattice.spacing - photo.spacing2)
                    ? photo.spacing1
                    : photo.spacing2;
    return got;
}

TEST(CameraSetup, SpotsTakenBackThroughTheCameraFitTheModel)
{
    // 2 % barrel at the corner and pixels 2 % taller: without the camera
    // flagged and far off; with it on the truth, unflagged.
    const logic::CameraModel camera = cameraOf(-0.02, 1.02);
    logic::LatticeSetup without;
    without.screenDistance = kScreen;
    logic::LatticeSetup with = without;
    with.camera = camera;
    for (const double tilt : {0.0, 6.0}) {
        const Got blind = measured(meshThrough(camera, tilt), without, 3);
        EXPECT_FALSE(blind.lattice.flag.empty()) << "tilt " << tilt;
        const Got seen = measured(meshThrough(camera, tilt), with, 3);
        EXPECT_TRUE(seen.lattice.flag.empty()) << seen.lattice.flag;
        EXPECT_LT(std::fabs(seen.lattice.spacing - seen.truth), 3 * seen.lattice.uSpacing) << "tilt " << tilt;
        EXPECT_LT(std::fabs(seen.lattice.spacing / seen.truth - 1), 3e-5) << "tilt " << tilt;
        EXPECT_NEAR(seen.lattice.tiltDeg[0], tilt, 3 * seen.lattice.uTiltDeg[0] + 1e-3);
        // A perfect camera known exactly adds nothing.
        EXPECT_EQ(seen.lattice.uSpacingCamera, 0);
    }
}

TEST(CameraSetup, TheCamerasCovarianceIsCarried)
{
    const logic::CameraModel camera = cameraOf(0.015, 0.99);
    logic::LatticeSetup setup;
    setup.screenDistance = kScreen;
    setup.camera = camera;
    const Got exact = measured(meshThrough(camera), setup, 8);
    // The lens's k1 uncertain by a 0.1 % shift at the frame's corner:
    // the outer orders move with it.
    constexpr int n = logic::CameraModel::kParameters;
    setup.cameraCovariance[4 * n + 4] = std::pow(0.001 / ((700.0 * 700 * 2) / (1800.0 * 1800)), 2);
    const Got aspect = measured(meshThrough(camera), setup, 8);
    EXPECT_GT(aspect.lattice.uSpacingCamera, 1e-5 * aspect.lattice.spacing);
    EXPECT_LT(aspect.lattice.uSpacingCamera, 1e-3 * aspect.lattice.spacing);
    EXPECT_NEAR(aspect.lattice.uSpacing,
                std::hypot(exact.lattice.uSpacing, aspect.lattice.uSpacingCamera), 1e-6 * exact.lattice.uSpacing);
    // Four times the variance, twice the uncertainty.
    setup.cameraCovariance[4 * n + 4] *= 4;
    const Got wider = measured(meshThrough(camera), setup, 8);
    EXPECT_NEAR(wider.lattice.uSpacingCamera / aspect.lattice.uSpacingCamera, 2, 0.05);
    // And the budget names it.
    logic::Calibration c = logic::DefaultCalibration();
    c.screenDistance = kScreen;
    EXPECT_EQ(logic::BudgetOf(wider.lattice, c).camera, wider.lattice.uSpacingCamera);
    EXPECT_EQ(logic::LimitedBy(logic::BudgetOf(wider.lattice, c)), "the camera model");
}

} // namespace
