// Calibrations: the default is the two-press formula's own constants; a
// calibration's spacing and its uncertainty; refused inputs; the file's
// text read back bit for bit, and damaged text refused with its line;
// the screen distance fitted from reference gratings, its ±1 sigma
// coverage over many trials, and a second reference's pitch predicted.

#include "logic/calibration.h"
#include "logic/pattern_spots.h"
#include "logic/spacing.h"
#include "synthetic_patterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

using logic::Calibration;

Calibration lab()
{
    Calibration c;
    c.name = "lab 2";
    c.wavelength = 0.5321;
    c.uWavelength = 0.0004;
    c.screenDistance = 3012.25;
    c.uScreenDistance = 1.5;
    c.made = "2026-12-17";
    c.method = "typed";
    return c;
}

// The default is compared field by field with exact equality, so DefaultCalibration must give the
// screen distance as the very same double that 100.0 * 284.0 / 11.0 yields when evaluated left to
// right.
TEST(Calibration, TheDefaultIsTheFormulasOwnSetUp)
{
    const Calibration d = logic::DefaultCalibration();
    EXPECT_EQ(d.name, "default");
    EXPECT_EQ(d.screenDistance, 100.0 * 284.0 / 11.0);
    EXPECT_EQ(d.wavelength, 0.6328);
    EXPECT_EQ(d.uWavelength, 0);
    EXPECT_EQ(d.uScreenDistance, 0);
    // Its spacing gives the prescribed text for every pair tried.
    std::mt19937 random(4);
    std::uniform_int_distribution<int> coordinate(-3000, 3000);
    // Twenty thousand random point pairs within ±3000 px on each axis, drawn from a fixed seed so
    // that any failure repeats.
    for (int t = 0; t < 20000; ++t) {
        const int x1 = coordinate(random), y1 = coordinate(random), x2 = coordinate(random), y2 = coordinate(random);
        if (x1 == x2 && y1 == y2)
            continue;
        // ComputeSpacing takes its arguments as x1, x2, y1, y2, while SpacingUnder takes x1, y1,
        // x2, y2; each call passes the same two points in its own order.
        const logic::SpacingResult a = logic::FormatSpacing(logic::ComputeSpacing(x1, x2, y1, y2));
        const logic::SpacingResult b = logic::FormatSpacing(logic::SpacingUnder(d, x1, y1, x2, y2).spacing);
        // Only the formatted text is compared, so the calibrated path must agree with the formula
        // to the printed digits, not bit for bit.
        ASSERT_EQ(a.integerPart + "." + a.fraction, b.integerPart + "." + b.fraction) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
}

TEST(Calibration, SpacingAndItsUncertainty)
{
    const Calibration c = lab();
    // The points differ by 300 and 400 px, so they are 500 px apart, and the spacing is 0.5321 ×
    // 3012.25 / 500 ≈ 3.2056.
    const logic::CalibratedSpacing s = logic::SpacingUnder(c, 100, 50, 400, 450);
    EXPECT_DOUBLE_EQ(s.spacing, 0.5321 * 3012.25 / 500);
    // Relative terms in quadrature: lambda's, L's, and 2/12 over the squared distance for the two
    // ends, each taking a rounding variance of 1/12 px².
    const double relative = std::sqrt(std::pow(0.0004 / 0.5321, 2) + std::pow(1.5 / 3012.25, 2) + 2.0 / 12 / (500.0 * 500));
    // The small-angle form's own error at this distance, added whole.
    const double modelError = 0.5321 * std::hypot(500.0, 3012.25) / 500 - s.spacing;
    EXPECT_NEAR(s.uncertainty, s.spacing * relative + modelError, 1e-13);
    // The default has only the points' own uncertainty and the form's error.
    const logic::Calibration byDefault = logic::DefaultCalibration();
    // Points 284 px apart cancel the 284 in the default L, so the spacing is 0.6328 × 100 / 11 ≈
    // 5.7527.
    const logic::CalibratedSpacing d = logic::SpacingUnder(byDefault, 0, 0, 284, 0);
    const double defaultError = byDefault.wavelength * std::hypot(284.0, byDefault.screenDistance) / 284 - d.spacing;
    // Lambda and L carry no uncertainty in the default, so only the points' term and the
    // small-angle error remain.
    EXPECT_NEAR(d.uncertainty, d.spacing * std::sqrt(2.0 / 12) / 284 + defaultError, 1e-13);
}

// A pattern under a calibration: its fit's set-up, and the spacings'
// uncertainties widened by lambda's and L's (relative, in quadrature).
TEST(Calibration, AppliedToAPattern)
{
    const Calibration c = lab();
    // SetupUnder copies lambda and L unchanged and leaves zeroOrder at -1.
    const logic::LatticeSetup setup = logic::SetupUnder(c);
    EXPECT_EQ(setup.wavelength, 0.5321);
    EXPECT_EQ(setup.screenDistance, 3012.25);
    EXPECT_EQ(setup.zeroOrder, -1);

    logic::LatticeResult mesh;
    mesh.dimensions = 2;
    mesh.spacing = 5.8, mesh.uSpacing = 0.003;
    mesh.spacing2 = 4.1, mesh.uSpacing2 = 0.002;
    mesh.angle = 60, mesh.uAngle = 0.1;
    // Only lambda's and L's relative variances are summed here, because the fitted uncertainties
    // already hold the points' own scatter.
    const double relative2 = std::pow(0.0004 / 0.5321, 2) + std::pow(1.5 / 3012.25, 2);
    const logic::LatticeResult under = logic::UnderCalibration(mesh, c);
    // Worked: relative2 ≈ 5.65e-7 + 2.48e-7 = 8.13e-7, so 0.003 widens to √(9e-6 + 33.64 ×
    // 8.13e-7) ≈ 0.00603.
    EXPECT_NEAR(under.uSpacing, std::sqrt(0.003 * 0.003 + 5.8 * 5.8 * relative2), 1e-15);
    EXPECT_NEAR(under.uSpacing2, std::sqrt(0.002 * 0.002 + 4.1 * 4.1 * relative2), 1e-15);
    // The calibration widens only the uncertainties; the spacing itself is returned as it came.
    EXPECT_EQ(under.spacing, 5.8);
    EXPECT_EQ(under.uAngle, 0.1); // an angle does not scale with lambda or L

    logic::LatticeResult line = mesh;
    line.dimensions = 1;
    // With dimensions set to 1, the second spacing's uncertainty is left exactly as it was.
    EXPECT_EQ(logic::UnderCalibration(line, c).uSpacing2, 0.002); // a grating has no second spacing
    // The default's lambda and L are exact: nothing is added.
    EXPECT_EQ(logic::UnderCalibration(mesh, logic::DefaultCalibration()).uSpacing, 0.003);
}

TEST(Calibration, RefusesWhatIsNoCalibration)
{
    // Each row pairs the expected message with one change made to an otherwise acceptable
    // calibration.
    struct Row {
        const char* field;
        std::function<void(Calibration&)> spoil;
    };
    const Row rows[] = {
        {"The name is empty", [](Calibration& c) { c.name = ""; }},
        {"The name is empty", [](Calibration& c) { c.name = "  "; }},
        {"The name may not hold a line break or brackets", [](Calibration& c) { c.name = "a\nb"; }},
        {"The name \"default\" belongs to the built-in calibration", [](Calibration& c) { c.name = "default"; }},
        {"The wavelength must be a positive number", [](Calibration& c) { c.wavelength = 0; }},
        {"The wavelength must be a positive number", [](Calibration& c) { c.wavelength = NAN; }},
        {"The wavelength's uncertainty must be zero or more", [](Calibration& c) { c.uWavelength = -1e-9; }},
        {"The screen distance must be a positive number", [](Calibration& c) { c.screenDistance = INFINITY; }},
        {"The screen distance's uncertainty must be zero or more", [](Calibration& c) { c.uScreenDistance = -1; }},
    };
    // lab() itself passes, so each row's refusal comes from its single spoiled field.
    EXPECT_FALSE(logic::CalibrationProblem(lab()).has_value());
    for (const Row& row : rows) {
        Calibration c = lab();
        row.spoil(c);
        // A calibration that is accepted reads as "accepted", so the failure message shows it
        // rather than an empty string.
        EXPECT_EQ(logic::CalibrationProblem(c).value_or("accepted"), row.field);
    }
}

// A wavelength or L outside the set-ups measured is said with the unit it
// was likely given in; the ends of the ranges are set-ups; a kept
// calibration outside them still reads.
TEST(Calibration, RangesOfASetUpWithAHint)
{
    struct Row {
        double nanometre;
        const char* said; // "" within the range
    };
    const Row wavelengths[] = {
        {632.8, ""},
        {100, ""},
        {20000, ""},
        {0.6328, "0.6328 nm is not a laser's wavelength; did you mean 632.8 nm?"},
        {10.6, "10.6 nm is not a laser's wavelength; did you mean 10600 nm?"},
        {6.328e-7, "6.328e-07 nm is not a laser's wavelength; did you mean 632.8 nm?"},
        {632800, "632800 nm is not a laser's wavelength; did you mean 632.8 nm?"},
        {99.99, "99.99 nm is not a laser's wavelength (100 to 20000 nm)"},
        {20001, "20001 nm is not a laser's wavelength (100 to 20000 nm)"},
        {0.01, "0.01 nm is not a laser's wavelength (100 to 20000 nm)"},
    };
    // The input is in nanometres and both ends, 100 and 20000, pass. Each hinted row lands in
    // range after multiplying by 1000 or 10^9, or dividing by 1000. The unhinted rows land in
    // range under none of these: for example, 0.01 × 1000 = 10 and 0.01 × 10^9 = 1e7 both fall
    // outside.
    for (const Row& row : wavelengths)
        EXPECT_EQ(logic::WavelengthRangeProblem(row.nanometre).value_or(""), row.said) << row.nanometre;
    EXPECT_FALSE(logic::ScreenDistanceRangeProblem(10).has_value());
    EXPECT_FALSE(logic::ScreenDistanceRangeProblem(1e7).has_value());
    // The L bounds, 10 and 10000000 px, are inclusive; values outside are printed in full, never
    // with an exponent, as 1.6e8 shows.
    EXPECT_EQ(logic::ScreenDistanceRangeProblem(9.5).value_or(""), "A screen distance L of 9.5 px is not a set-up's (10 to 10000000 px)");
    EXPECT_EQ(logic::ScreenDistanceRangeProblem(1.6e8).value_or(""),
              "A screen distance L of 160000000 px is not a set-up's (10 to 10000000 px)");

    Calibration far = lab();
    // The calibration holds its wavelength in micrometres, so 0.0006328 µm is checked as 0.6328
    // nm.
    far.wavelength = 0.0006328; // 0.6328 nm typed as micrometre
    EXPECT_EQ(logic::CalibrationRangeProblem(far).value_or(""), "0.6328 nm is not a laser's wavelength; did you mean 632.8 nm?");
    far.wavelength = 0.6328;
    // The wavelength is set back inside its range first, so this message can only be about L.
    far.screenDistance = 929044000;
    EXPECT_EQ(logic::CalibrationRangeProblem(far).value_or(""),
              "A screen distance L of 929044000 px is not a set-up's (10 to 10000000 px)");
    EXPECT_FALSE(logic::CalibrationRangeProblem(logic::DefaultCalibration()).has_value());
    logic::CalibrationBook book;
    book.calibrations = {far};
    // The whole vector is compared, so every field of the out-of-range calibration survives
    // writing and reading.
    EXPECT_EQ(logic::ParseCalibrations(logic::FormatCalibrations(book)).calibrations, book.calibrations);
}

TEST(Calibration, TheFileReadsBackBitForBit)
{
    logic::CalibrationBook book;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> any(0.1, 5000);
    for (int i = 0; i < 50; ++i) {
        Calibration c = lab();
        // Names hold "=", a space and a non-ASCII letter, none of which may split or corrupt a
        // "key = value" line.
        c.name = "set-up " + std::to_string(i) + " = ü";
        c.wavelength = any(random) / 1000;
        c.uWavelength = any(random) / 1e7;
        c.screenDistance = any(random);
        c.uScreenDistance = any(random) / 1000;
        c.method = "fitted from grating.bmp, pitch 10.5 \u00b1 0.01 um";
        book.calibrations.push_back(c);
    }
    // The chosen name must match one of the written names, non-ASCII letter included, to survive
    // reading.
    book.chosen = "set-up 7 = ü";
    const logic::CalibrationBook read = logic::ParseCalibrations(logic::FormatCalibrations(book));
    ASSERT_EQ(read.calibrations.size(), book.calibrations.size());
    for (std::size_t i = 0; i < book.calibrations.size(); ++i)
        EXPECT_EQ(read.calibrations[i], book.calibrations[i]);
    EXPECT_EQ(read.chosen, book.chosen);
}

// A set-up with its camera (fitted from boards) and the tilt its reference
// showed about the vertical only.
Calibration withCamera()
{
    Calibration c = lab();
    c.name = "bench with camera";
    logic::CalibratedCamera camera;
    camera.model = {3012.5, 3024.1, 2001.75, 1497.3, -0.0612, 0.0123, -0.0011, 3.1e-4, -2.2e-4};
    for (int r = 0; r < logic::CameraModel::kParameters; ++r)
        for (int k = 0; k < logic::CameraModel::kParameters; ++k)
            camera.covariance[std::size_t(r * logic::CameraModel::kParameters + k)] = r == k ? 0.25 / (1 + r) : 1e-7 * (r + k);
    camera.rmsPx = 0.173;
    camera.boards = 12;
    c.camera = camera;
    c.tiltKnown = {true, false};
    c.tiltDeg = {2.0413, 0};
    c.uTiltDeg = {0.0031, 0};
    return c;
}

TEST(Calibration, ACameraAndATiltReadBackBitForBit)
{
    logic::CalibrationBook book;
    book.calibrations = {lab(), withCamera()};
    const std::string text = logic::FormatCalibrations(book);
    const logic::CalibrationBook read = logic::ParseCalibrations(text);
    ASSERT_EQ(read.calibrations.size(), 2u);
    EXPECT_EQ(read.calibrations[0], lab());
    EXPECT_FALSE(read.calibrations[0].camera);
    EXPECT_EQ(read.calibrations[1], withCamera());
    EXPECT_NE(text.find("tilt_deg = 2.0413 none\n"), std::string::npos);
    // The calibration applied: the tilt held where the pattern does not
    // show it, with its uncertainty; the camera with its covariance.
    const logic::LatticeSetup setup = logic::SetupUnder(withCamera());
    // Degrees become radians: 2.0413° ≈ 0.035627 rad.
    EXPECT_DOUBLE_EQ(setup.heldTilt.aboutVertical, 2.0413 * M_PI / 180);
    // The angle not known is held at zero.
    EXPECT_EQ(setup.heldTilt.aboutHorizontal, 0);
    ASSERT_TRUE(setup.camera);
    EXPECT_EQ(*setup.camera, withCamera().camera->model);
    EXPECT_EQ(setup.cameraCovariance, withCamera().camera->covariance);
}

TEST(Calibration, AFileFromBeforeCamerasReads)
{
    // As the program wrote calibrations before it knew cameras and tilts:
    // a perfect camera square to the screen.
    const logic::CalibrationBook read = logic::ParseCalibrations("chosen = old\n\n[old]\nwavelength_um = 0.6328\n"
                                                                 "wavelength_u_um = 0\nscreen_distance_px = 2581.8\n"
                                                                 "screen_distance_u_px = 1.2\nmade = 2026-01-02\n"
                                                                 "method = typed\n");
    ASSERT_EQ(read.calibrations.size(), 1u);
    const Calibration& old = read.calibrations[0];
    EXPECT_FALSE(old.camera);
    EXPECT_EQ(old.tiltKnown, (std::array<bool, 2>{false, false}));
    const logic::LatticeSetup setup = logic::SetupUnder(old);
    EXPECT_FALSE(setup.camera);
    EXPECT_EQ(setup.heldTilt.aboutVertical, 0);
    // Both the book and the calibration report no unrecognised lines, so every key of the older
    // layout is still understood.
    EXPECT_TRUE(read.unknownLines.empty());
    EXPECT_TRUE(old.unknownLines.empty());
}

TEST(Calibration, DamagedTextIsRefusedWithItsLine)
{
    const std::string good = logic::FormatCalibrations({{lab()}, "lab 2"});
    // Messages without a line number come from checking a whole section after it is read, prefixed
    // with its name. A lone camera_rms_px line, for example, creates a camera whose focal lengths
    // were never set, and 95 degrees is not under 90.
    const std::pair<std::string, std::string> damaged[] = {
        {good + "screen_distance_px = twelve\n", "line 12: 'twelve' is not a number"},
        {good + "[broken\n", "line 12: a name in brackets is not closed"},
        {good + "nonsense\n", "line 12: no '=' in 'nonsense'"},
        {good + "= red\n", "line 12: no key before '=' in '= red'"},
        {good + "method = a\\qb\n", "line 12: 'a\\qb' holds an unknown escape"},
        {good + "[lab 2]\nwavelength_um = 1\nscreen_distance_px = 1\n", "line 12: 'lab 2' is there twice"},
        {"wavelength_um = 1\n", "line 1: 'wavelength_um' before any calibration"},
        {"[x]\nwavelength_um = -1\nscreen_distance_px = 5\n", "'x': The wavelength must be a positive number"},
        {good + "camera = 1 2 3\n", "line 12: 9 numbers expected, 3 found"},
        {good + "camera_rms_px = 0.2\n", "'lab 2': The camera's focal lengths must be positive numbers"},
        {good + "tilt_deg = 1\n", "line 12: two angles expected"},
        {good + "tilt_deg = 95 none\n",
         "'lab 2': The screen's tilt must be an angle under 90 degrees with an uncertainty of zero or more"},
    };
    for (const auto& [text, message] : damaged) {
        try {
            logic::ParseCalibrations(text);
            // Reaching this line means the damaged text was read without a throw.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    // A chosen name that is not there falls back to the default.
    EXPECT_EQ(logic::ParseCalibrations("chosen = gone\n").chosen, "default");
}

TEST(Calibration, ChangesApplyToWhatTheFileHolds)
{
    logic::CalibrationBook book{{lab()}, "lab 2"};
    Calibration renamed = lab();
    renamed.name = "lab 3";
    // Passing the old name replaces that calibration in place and carries the chosen name over to
    // "lab 3".
    logic::PutCalibration(book, renamed, "lab 2");
    ASSERT_EQ(book.calibrations.size(), 1u);
    EXPECT_EQ(book.calibrations[0].name, "lab 3");
    EXPECT_EQ(book.chosen, "lab 3");
    Calibration other = lab();
    other.name = "other";
    // An empty old name adds the calibration and leaves the choice alone.
    logic::PutCalibration(book, other, "");
    EXPECT_EQ(book.calibrations.size(), 2u);
    EXPECT_EQ(book.chosen, "lab 3");
    // Removing the chosen calibration sets the choice back to "default".
    logic::RemoveCalibration(book, "lab 3");
    EXPECT_EQ(book.chosen, "default");
    EXPECT_EQ(book.calibrations.size(), 1u);
}

// A grating's orders as spot centres on a screen `screen` px away, each
// scattered by its stated uncertainty.
std::vector<logic::LatticePoint> gratingSpots(double pitch, double screen, int orders, double tilt, std::mt19937& random)
{
    std::normal_distribution<double> scatter(0, 0.03);
    std::vector<logic::LatticePoint> points;
    for (int m = -orders; m <= orders; ++m) {
        // Grating equation: sin θ = m·lambda / pitch.
        const double sine = m * synthetic::kLambda / pitch;
        if (std::fabs(sine) > 0.45) // beyond x / L = 0.5
            continue;
        // Distance along the screen is L·tan θ; a sine of 0.45 gives about 0.504·L.
        const double along = screen * sine / std::sqrt(1 - sine * sine);
        logic::LatticePoint p;
        // Orders lie on a line through (1500, 800) turned by `tilt` radians.
        p.x = 1500 + along * std::cos(tilt) + scatter(random);
        p.y = 800 + along * std::sin(tilt) + scatter(random);
        p.uX = p.uY = 0.03;
        // Flux of 1e6 for the zero order, 5000 at m = ±1, 2000 at m = ±2.
        p.flux = m == 0 ? 1e6 : 1e4 / (1 + m * m);
        points.push_back(p);
    }
    return points;
}

TEST(Calibration, TheScreenDistanceFittedFromReferencesCoversTheTruth)
{
    std::mt19937 random(6);
    std::uniform_real_distribution<double> screens(1500, 4000), firsts(80, 200), tilts(-0.1, 0.1);
    std::uniform_int_distribution<int> orders(3, 7); // 7 to 15 orders
    int covered = 0, trials = 0;
    double worst = 0;
    for (int t = 0; t < 600; ++t) {
        const double screen = screens(random), first = firsts(random);
        // The pitch puts the first order about `first` px from the zero order under the
        // small-angle form.
        const double pitch = synthetic::kLambda * screen / first;
        const int n = orders(random);
        const logic::ScreenDistanceFit fit =
            logic::FitScreenDistance(gratingSpots(pitch, screen, n, tilts(random), random), pitch, 0, synthetic::kLambda, 0);
        ASSERT_TRUE(fit.problem.empty()) << fit.problem << " (L " << screen << ", " << first << " px, " << n << " orders)";
        ++trials;
        covered += std::fabs(fit.screenDistance - screen) <= fit.uncertainty ? 1 : 0;
        worst = std::max(worst, std::fabs(fit.screenDistance / screen - 1));
    }
    const double coverage = double(covered) / trials;
    std::printf("L fitted in %d trials: +-1 sigma covers the true L in %.1f %%, worst error %.1f ppm\n", trials,
                100 * coverage, worst * 1e6);
    // Over 600 trials the binomial deviation is √(0.68 × 0.32 / 600) ≈ 0.019, so ±0.05 allows
    // about 2.6 deviations.
    EXPECT_NEAR(coverage, 0.68, 0.05);
    EXPECT_LT(worst, 5e-4);
}

TEST(Calibration, AReferencePhotoCalibratesTheNextOne)
{
    // Two reference gratings photographed in one set-up (L = 3100 px):
    // one calibrates, the other's pitch is then measured.
    std::mt19937 random(7);
    const double screen = 3100;
    // Drawn directly at L = 3100: orders at L tan(asin(m lambda / p)).
    auto render = [&](double pitch, int orders) {
        synthetic::Scene scene;
        scene.width = 1900;
        scene.height = 160;
        scene.noiseLevel = 3;
        for (int m = -orders; m <= orders; ++m) {
            const double sine = m * synthetic::kLambda / pitch;
            synthetic::Spot s;
            s.x = 950.3 + screen * sine / std::sqrt(1 - sine * sine);
            s.y = 80.4;
            // Spots within 12 px of the left edge or 13 px of the right are dropped. At 120 px per
            // order, m = 7 lands about 873 px out, still inside the frame.
            if (s.x < 12 || s.x > scene.width - 13)
                continue;
            s.sigmaX = s.sigmaY = 3;
            // Amplitudes of 20·kTop for the zero order, 6·kTop at m = ±1, and about 3.16·kTop at m
            // = ±2.
            s.amplitude = m == 0 ? 20 * synthetic::kTop : 6 * synthetic::kTop / (1 + 0.3 * (m * m - 1));
            scene.spots.push_back(s);
        }
        // The rendered photo's spots are found, then turned into the lattice points the fits take.
        return logic::LatticePoints(logic::FindPatternSpots(synthetic::Render(scene, random)));
    };
    const double reference = synthetic::kLambda * screen / 120; // 120 px between orders
    const logic::ScreenDistanceFit fit = logic::FitScreenDistance(render(reference, 7), reference, 0, synthetic::kLambda, 0);
    ASSERT_TRUE(fit.problem.empty()) << fit.problem;
    std::printf("reference: L = %.3f +- %.3f px (true %.1f), %d spots, residual %.4f px\n", fit.screenDistance,
                fit.uncertainty, screen, fit.spotsUsed, fit.residualRms);
    // 5e-4 of 3100 px allows about ±1.55 px.
    EXPECT_LT(std::fabs(fit.screenDistance / screen - 1), 5e-4);
    // The second grating, measured with the fitted L.
    const double second = synthetic::kLambda * screen / 170;
    // The fitted L takes the place of the true 3100, so any error in it shows up in this pitch.
    const logic::LatticeSearch measured = logic::FitLattice(render(second, 5), {synthetic::kLambda, fit.screenDistance, -1, {}});
    ASSERT_TRUE(measured.lattice.has_value()) << measured.reason;
    std::printf("second grating: %.6f um (true %.6f)\n", measured.lattice->spacing, second);
    // The pitch must come within 0.1 % of the truth.
    EXPECT_LT(std::fabs(measured.lattice->spacing / second - 1), 1e-3);
}

} // namespace
