// A table of cameras on the bench: lenses bending the frame's corner by up
// to 2 %, pixels up to 2 % off square, the camera square to the screen. Each is calibrated as a user would: board photos
// fit the camera, a reference mesh of known pitch (taken through it) the
// screen distance L and the screen's pose; then samples are measured
// under that calibration, and their spacings compared with the truth.

#include "lens/board_calibration.h"
#include "logic/calibration.h"
#include "logic/pattern_spots.h"
#include "synthetic_boards.h"
#include "synthetic_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using namespace synthetic;

// Runs each camera case through a full calibration, then measures sample meshes under it. Board
// photos rendered through the case's true camera feed FindBoardCorners and FitCamera. The fitted
// model, not the true one, turns a reference mesh's spots into screen points, from which
// FitScreenDistance gets L and the tilts; these are copied into a Calibration. Each sample mesh is
// then fitted by FitLattice and converted by UnderCalibration, and its two spacings are compared
// with the rendered truth. Relative errors and ±1 sigma coverage are pooled across all cases for
// the final checks.
constexpr int kWidth = 1600, kHeight = 1200;

// A non-zero yaw or pitch makes the meshes render through an oblique view; every listed case keeps
// both at zero.
struct CameraCase {
    const char* name;
    double corner, aspect, yaw, pitch; // the lens, the pixels, the camera's turn from square (degrees)
};

// A mesh plan in the kWidth x kHeight frame, rendered through the given true camera; samples use
// the default 5 orders, the reference 4.
PatternPlan meshOn(const logic::CameraModel& camera, const std::optional<logic::Homography>& view, double s1, double s2,
                   int orders = 5)
{
    PatternPlan p;
    p.width = kWidth;
    p.height = kHeight;
    p.spacing1 = s1;
    p.spacing2 = s2;
    p.orders = orders;
    p.camera = camera;
    p.view = view;
    return p;
}

// Renders the scene afresh with noise drawn from random, so each call yields a new noisy image of
// the same scene.
std::vector<logic::LatticePoint> spotsOf(const PatternPhoto& photo, std::mt19937& random)
{
    return logic::LatticePoints(logic::FindPatternSpots(Render(photo.scene, random)));
}

// The environment variable when it parses to a positive integer, otherwise 4; e.g. unset or "0"
// gives 4, "10" gives 10.
int samplesPerCase()
{
    const char* asked = std::getenv("VELTRASCOPE_CAMERA_SAMPLES");
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 4;
}

TEST(CameraSetups, TableOfCalibratedCameras)
{
    const CameraCase cases[] = {
        {"perfect camera, square on", 0, 1, 0, 0},
        {"2 % barrel", -0.02, 1, 0, 0},
        {"2 % pincushion", 0.02, 1, 0, 0},
        {"pixels 2 % taller", 0, 1.02, 0, 0},
        {"pixels 2 % wider, 1 % barrel", -0.01, 0.98, 0, 0},
        {"2 % barrel, pixels 2 % taller", -0.02, 1.02, 0, 0},
        {"2 % pincushion, pixels 2 % wider", 0.02, 0.98, 0, 0},
    };
    std::mt19937 random(21);
    std::vector<double> allErrors;
    int values = 0, covered = 0;
    std::printf("%-52s %8s %10s %12s %8s\n", "camera", "rms px", "L px", "median err", "covered");
    for (const CameraCase& c : cases) {
        BoardPlan boards;
        boards.width = kWidth;
        boards.height = kHeight;
        // Three samples across and down, nine per pixel, against the plan's default of two.
        boards.samples = 3;
        boards.camera = CameraOfFrame(kWidth, kHeight, c.corner, c.aspect);
        std::vector<lens::BoardView> views;
        // Ten poses, the first four in the frame's corners; FitCamera refuses boards that never
        // reach the corner regions.
        for (const BoardPose& pose : PosesAcrossTheFrame(10, random)) {
            const BoardPhoto photo = RenderBoard(boards, pose, random);
            views.push_back({"board", lens::FindBoardCorners({photo.width, photo.height, photo.pixels},
                                                             {boards.columns, boards.rows, boards.squareMm})});
        }
        const lens::CameraFit camera =
            lens::FitCamera(views, {boards.columns, boards.rows, boards.squareMm}, kWidth, kHeight);
        ASSERT_TRUE(camera.problem.empty()) << c.name << ": " << camera.problem;

        // Stays empty for every listed case, so the meshes are seen square on.
        std::optional<logic::Homography> view;
        if (c.yaw != 0 || c.pitch != 0)
            view = logic::ObliqueView(boards.camera.fx, boards.camera.fx, c.yaw * M_PI / 180, c.pitch * M_PI / 180,
                                      {kWidth / 2.0, kHeight / 2.0}, {boards.camera.cx, boards.camera.cy});
        // The reference: a mesh 150 px and 140 px between orders, all its
        // orders well inside the frame.
        const PatternPhoto reference = MakePatternPhoto(meshOn(boards.camera, view, 150, 140, 4), random);
        // The larger of the reference's two rendered spacings is given as its known pitch.
        const double pitch = std::max(reference.spacing1, reference.spacing2);
        // Spots go through the fitted camera model, so any error in the camera fit carries into L
        // and the tilts.
        const logic::ScreenDistanceFit fit = logic::FitScreenDistance(
            logic::ScreenPointsOf(spotsOf(reference, random), camera.camera.model), pitch, 0, kLambda, 0);
        ASSERT_TRUE(fit.problem.empty()) << c.name << ": " << fit.problem;
        logic::Calibration calibration = logic::DefaultCalibration();
        calibration.name = "bench";
        calibration.wavelength = kLambda;
        calibration.screenDistance = fit.screenDistance;
        calibration.uScreenDistance = fit.uncertainty;
        calibration.camera = camera.camera;
        // The screen pose found from the reference is copied with its uncertainties, for
        // SetupUnder and UnderCalibration to use.
        for (std::size_t axis = 0; axis < 2; ++axis) {
            calibration.tiltKnown[axis] = fit.tiltFitted[axis];
            calibration.tiltDeg[axis] = fit.tiltDeg[axis];
            calibration.uTiltDeg[axis] = fit.uTiltDeg[axis];
        }

        // Samples: meshes of other pitches, measured under the calibration.
        std::vector<double> errors;
        int caseValues = 0, caseCovered = 0;
        // Sample spacings of 115 to 135 px lie away from the reference's 150 and 140, so the
        // calibration is used off the pitch it was fitted on.
        std::uniform_real_distribution<double> spacing(115, 135);
        for (int s = 0; s < samplesPerCase(); ++s) {
            const PatternPhoto sample = MakePatternPhoto(meshOn(boards.camera, view, spacing(random), spacing(random)), random);
            const logic::LatticeSearch search = logic::FitLattice(spotsOf(sample, random), logic::SetupUnder(calibration));
            ASSERT_TRUE(search.lattice) << c.name << ": " << search.reason;
            const logic::LatticeResult l = logic::UnderCalibration(*search.lattice, calibration);
            std::vector<std::pair<double, double>> got{{l.spacing, l.uSpacing}, {l.spacing2, l.uSpacing2}};
            std::vector<double> truth{sample.spacing1, sample.spacing2};
            // Both lists are sorted ascending, so the smaller measured spacing meets the smaller
            // true one, whatever order the lattice reports them in.
            std::sort(got.begin(), got.end());
            std::sort(truth.begin(), truth.end());
            for (std::size_t f = 0; f < 2; ++f) {
                // Relative error; e.g. 120.0024 measured against 120 true gives 20e-6, the 20 ppm
                // limit below.
                const double error = got[f].first / truth[f] - 1;
                errors.push_back(std::fabs(error));
                allErrors.push_back(std::fabs(error));
                ++caseValues;
                // Covered when the true spacing lies within one stated uncertainty of the measured
                // one.
                caseCovered += std::fabs(got[f].first - truth[f]) <= got[f].second;
            }
        }
        std::sort(errors.begin(), errors.end());
        std::printf("%-52s %8.3f %10.2f %9.1f ppm %4d/%d\n", c.name, camera.camera.rmsPx, fit.screenDistance,
                    errors[errors.size() / 2] * 1e6, caseCovered, caseValues);
        values += caseValues;
        covered += caseCovered;
    }
    std::sort(allErrors.begin(), allErrors.end());
    // The upper median of all values, 2 per sample over every case.
    const double median = allErrors[allErrors.size() / 2];
    std::printf("all: median error %.1f ppm, +-1 sigma covers %d of %d (%.0f %%)\n", median * 1e6, covered, values,
                100.0 * covered / values);
    // The median relative error over all cases must stay within 20 ppm.
    EXPECT_LE(median, 20e-6);
    // The stated uncertainties are not too small.
    EXPECT_GE(covered, 0.63 * values);
}

} // namespace
