// The fringe profile and fit on rendered photos.
#include "logic/fringe_line.h"
#include "logic/fringe_measurement.h"
#include "fringe_table.h"
#include "synthetic_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Uses the wavelength and screen distance the photo was rendered with, so an error in width or
// separation comes from the fit and not from the calibration.
logic::Calibration exact(const synthetic::FringePlan& plan)
{
    logic::Calibration c;
    c.name = "test";
    c.wavelength = plan.wavelength;
    c.screenDistance = plan.screen;
    return c;
}

// Errors are relative: `errorA` 0.01 means the fitted width is 1 % above the plan's. `uA` and `uD`
// are divided by the same true values, so `|error| <= u` is a hit within one sigma.
struct Outcome {
    bool measured = false;
    bool tiltFlagged = false;
    double tiltSigmas = 0;
    logic::FringeModel model{};
    double errorA = 0, uA = 0, errorD = 0, uD = 0; // relative
    std::string reason;
};

// Renders one photo, lays the segment across its fringes with the case's half length, and measures
// along it with the case's band and model, if one is given. Without a fit it returns `measured`
// false with the reason.
Outcome run(const synthetic::FringeCase& c, std::mt19937& random)
{
    const synthetic::FringePhoto photo = synthetic::RenderFringes(c.plan, random);
    const synthetic::Segment s = synthetic::AcrossFringes(photo, c.half);
    const logic::FringeMeasurement m =
        logic::MeasureFringes(photo.grid, {s.x1, s.y1, s.x2, s.y2, c.band}, exact(c.plan), c.model);
    Outcome o;
    o.reason = m.reason;
    if (!m.fit)
        return o;
    o.measured = true;
    o.tiltFlagged = m.fit->tiltFlagged;
    // Tilt in units of its own uncertainty; 0 when that uncertainty is 0, so nothing is divided by
    // zero.
    o.tiltSigmas = m.fit->uTiltDeg > 0 ? m.fit->tiltDeg / m.fit->uTiltDeg : 0;
    o.model = m.fit->model;
    o.errorA = m.fit->width / c.plan.slitWidth - 1;
    o.uA = m.fit->uWidthFit / c.plan.slitWidth;
    // The separation is compared only when the plan has two slits and the fit chose `Double`.
    if (c.plan.separation > 0 && m.fit->model == logic::FringeModel::Double) {
        o.errorD = m.fit->separation / c.plan.separation - 1;
        o.uD = m.fit->uSeparationFit / c.plan.separation;
    }
    if (m.fit->model == logic::FringeModel::Periodic) {
        // The true period is wavelength times screen distance over separation; the `Periodic`
        // fit's period is held to that.
        const double truth = c.plan.wavelength * c.plan.screen / c.plan.separation;
        o.errorD = m.fit->period / truth - 1;
        o.uD = m.fit->uPeriod / truth;
    }
    return o;
}

// Takes the vector by value, so sorting leaves the caller's data alone. An even count gives the
// upper middle ({1,2,3,4} gives 3), and an empty one gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void runTable(int trials, bool holdCoverage)
{
    // One generator for the whole table, so each case's photos depend on every draw before them.
    // Changing `trials` or the table's order changes all later photos.
    std::mt19937 random(35);
    std::vector<double> errorsA, errorsD;
    int within = 0, counted = 0;
    double largestTilt = 0;
    for (const synthetic::FringeCase& c : synthetic::FringeTable()) {
        std::vector<double> caseA, caseD;
        // Totals before this case, so the per-case row shows only its own hits.
        const int withinBefore = within, countedBefore = counted;
        for (int trial = 0; trial < trials; ++trial) {
            const Outcome o = run(c, random);
            // `ASSERT` ends `runTable` at the first case that gives no fit.
            ASSERT_TRUE(o.measured) << c.name << ": " << o.reason;
            EXPECT_EQ(o.model, c.expected) << c.name;
            // The screens are square to the beam: no turn is flagged.
            EXPECT_FALSE(o.tiltFlagged) << c.name << ": " << o.tiltSigmas << " sigma";
            largestTilt = std::max(largestTilt, std::abs(o.tiltSigmas));
            // A trial with the wrong model still counts toward the largest tilt, but its errors
            // are left out of the medians and the coverage.
            if (o.model != c.expected)
                continue;
            // A `Periodic` fit has no slit width to compare; it enters only through its period in
            // `uD`.
            if (o.model != logic::FringeModel::Periodic) {
                caseA.push_back(std::abs(o.errorA));
                within += std::abs(o.errorA) <= o.uA;
                ++counted;
            }
            // `uD` stays 0 for single slits, so they add nothing to `caseD` or the coverage.
            if (o.uD > 0) {
                caseD.push_back(std::abs(o.errorD));
                within += std::abs(o.errorD) <= o.uD;
                ++counted;
            }
            std::printf("%-40s a %+.4f%% (u %.4f%%)  d %+.4f%% (u %.4f%%)\n", c.name.c_str(), 100 * o.errorA,
                        100 * o.uA, 100 * o.errorD, 100 * o.uD);
        }
        // `to_string` prints six decimals and `substr(0, 5)` cuts them, e.g. 0.043210 becomes
        // "0.043".
        std::printf("| %s | %.3f %% | %s | %d of %d |\n", c.name.c_str(), 100 * median(caseA),
                    caseD.empty() ? "" : (std::to_string(100 * median(caseD)).substr(0, 5) + " %").c_str(),
                    within - withinBefore, counted - countedBefore);
        errorsA.insert(errorsA.end(), caseA.begin(), caseA.end());
        if (c.plan.separation > 0)
            errorsD.insert(errorsD.end(), caseD.begin(), caseD.end());
    }
    const double coverage = double(within) / counted;
    std::printf("largest turn of the screen found: %.1f sigma\n", largestTilt);
    std::printf("median |error| of a %.4f%%, of d %.4f%%; 1 sigma covers %.1f%% of %d\n", 100 * median(errorsA),
                100 * median(errorsD), 100 * coverage, counted);
    // Held to a median of 0.3 % on width and 0.1 % on separation or period.
    EXPECT_LE(median(errorsA), 0.003);
    EXPECT_LE(median(errorsD), 0.001);
    // Coverage is held only in the slow run; two trials per case give too few values to judge it.
    if (holdCoverage) {
        // 68 % +- 5 %, the lower side held to 65 %: on 682 values the
        // table's own sampling error is 1.8 %, and an uncertainty that
        // sits at the lower edge is one that misses something.
        EXPECT_GE(coverage, 0.65);
        EXPECT_LE(coverage, 0.73);
    }
}

TEST(FringeTable, EveryCaseMeasuredWithItsModel)
{
    runTable(2, false);
}

TEST(FringeTableSlow, ErrorsAndCoverageOverFiveHundredProfiles)
{
    // 22 trials over the table's 22 cases measure 484 profiles.
    runTable(22, true);
}

} // namespace

namespace {

// Lines across spots (a grating's orders along the line, a mesh's rows),
// flat light with and without a gradient, and noise: no number on any.
void runNonFringes(int each)
{
    // A seed of its own, so these scenes do not depend on the table's run.
    std::mt19937 random(53);
    std::uniform_real_distribution<double> unit(0, 1);
    const logic::Calibration calibration = logic::DefaultCalibration();
    int given = 0, tried = 0;
    // Counts each profile tried. Any fit is a failure, and a refusal must come with a reason.
    auto check = [&](const logic::IntensityGrid& grid, double x1, double y1, double x2, double y2, double band,
                     const char* what) {
        const logic::FringeMeasurement m = logic::MeasureFringes(grid, {x1, y1, x2, y2, band}, calibration);
        ++tried;
        if (m.fit) {
            ++given;
            ADD_FAILURE() << what << ": " << logic::FringeModelName(m.fit->model) << " a " << m.fit->width
                          << " period " << m.fit->period;
        } else {
            EXPECT_FALSE(m.reason.empty()) << what;
        }
    };
    for (int k = 0; k < each; ++k) {
        // A grating's orders on the line, the line along them.
        synthetic::PatternPlan plan;
        plan.width = 1000;
        plan.height = 400;
        // Spacing 40 to 200 px and rotation -10 to 10 degrees. Odd `k` gives a grating (`spacing2`
        // 0), even `k` a mesh with `spacing2` 60 to 160 px.
        plan.spacing1 = 40 + 160 * unit(random);
        plan.rotation = 20 * unit(random) - 10;
        plan.spacing2 = k % 2 ? 0 : 60 + 100 * unit(random);
        plan.orders = 5;
        const synthetic::PatternPhoto photo = synthetic::MakePatternPhoto(plan, random);
        const logic::IntensityGrid spots = synthetic::Render(photo.scene, random);
        // The line runs 450 px each way from the centre along the rotation, so it is 900 px long
        // and fits across the 1000 px width.
        const double a = plan.rotation * 3.14159265358979 / 180;
        const double cx = plan.width / 2.0, cy = plan.height / 2.0;
        check(spots, cx - 450 * std::cos(a), cy - 450 * std::sin(a), cx + 450 * std::cos(a), cy + 450 * std::sin(a),
              k % 4 < 2 ? 0 : 5, plan.spacing2 > 0 ? "mesh" : "grating");
        // Flat light, a gradient, strong noise.
        synthetic::FringePlan flat;
        flat.amplitude = 0;
        flat.background = 30 + 100 * unit(random);
        // Odd `k` adds a gradient up to 0.05. Every third `k` has noise 25 and is labelled
        // "noise"; the rest have noise 2.
        flat.gradient = k % 2 ? 0.05 * unit(random) : 0;
        flat.noise = k % 3 == 0 ? 25 : 2;
        const synthetic::FringePhoto empty = synthetic::RenderFringes(flat, random);
        // Half length 300 to 450 px.
        const synthetic::Segment s = synthetic::AcrossFringes(empty, 300 + 150 * unit(random));
        check(empty.grid, s.x1, s.y1, s.x2, s.y2, k % 2 ? 0 : 20, flat.noise > 2 ? "noise" : "flat");
    }
    std::printf("%d numbers given on %d profiles across no fringes\n", given, tried);
    EXPECT_EQ(given, 0);
}

TEST(FringeTable, NoNumberAcrossSpotsFlatLightOrNoise)
{
    // Each `k` checks two profiles: 10 gives 20 here, 100 gives 200 in the slow test.
    runNonFringes(10);
}

TEST(FringeTableSlow, NoNumberOnTwoHundredProfilesAcrossNoFringes)
{
    runNonFringes(100);
}

} // namespace

namespace {

// With no line given, the one found through the brightest region and
// across the fringes measures them as the line through their centre does.
TEST(FringeLine, FoundThroughTheBrightestRegionAcrossTheFringes)
{
    struct Case {
        const char* name;
        double rotation, slitWidth, separation, amplitude, beamHeight;
        bool hair;
    };
    const Case cases[] = {
        {"single slit", 0, 120, 0, 200, 0, false},
        {"double slit turned 17 degrees", 17, 80, 300, 200, 0, false},
        {"double slit turned -32 degrees, saturated", -32, 60, 250, 400, 0, false},
        {"single slit in a beam 40 px high", 5, 150, 0, 200, 40, false},
        {"hair", -8, 80, 0, 200, 0, true},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        synthetic::FringePlan plan;
        plan.width = 900;
        plan.height = 500;
        plan.rotation = c.rotation;
        plan.slitWidth = c.slitWidth;
        plan.separation = c.separation;
        plan.amplitude = c.amplitude;
        plan.beamHeight = c.beamHeight;
        plan.hair = c.hair;
        const synthetic::FringePhoto photo = synthetic::RenderFringes(plan, random);
        const std::optional<logic::FoundFringeLine> found = logic::FindFringeLine(photo.grid);
        ASSERT_TRUE(found) << c.name;
        const logic::ProfileLine& l = found->line;
        // Unit vector along the found line.
        const double length = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
        const double ux = (l.x2 - l.x1) / length, uy = (l.y2 - l.y1) / length;
        // Along the normal, to half a degree.
        EXPECT_GT(std::abs(ux * photo.normalX + uy * photo.normalY), std::cos(0.5 * 3.14159265358979 / 180)) << c.name;
        // Through the central fringe (within a quarter of the envelope's
        // half width of the centre), and along the fringes through the
        // middle of their lit length (the beam's, or here the picture's):
        // off it the fringes are seen wider.
        const double envelope = plan.wavelength * plan.screen / plan.slitWidth;
        // Offset of the found centre projected on the normal, i.e. the distance across the
        // fringes.
        EXPECT_LT(std::abs((found->centreX - photo.centreX) * photo.normalX +
                           (found->centreY - photo.centreY) * photo.normalY),
                  0.25 * envelope)
            << c.name;
        // The cross product with the unit direction gives the perpendicular distance from the
        // photo's centre to the line, held under 10 px.
        EXPECT_LT(std::abs((photo.centreX - l.x1) * uy - (photo.centreY - l.y1) * ux), 10) << c.name;
        EXPECT_GT(length, 400) << c.name;
        const logic::FringeMeasurement m = logic::MeasureFringes(photo.grid, l, exact(plan));
        ASSERT_TRUE(m.fit) << c.name << ": " << m.reason;
        // Allowed error: four fit sigmas plus 0.2 % of the true width (0.1 % for the separation
        // below).
        EXPECT_NEAR(m.fit->width, plan.slitWidth, 4 * m.fit->uWidthFit + 0.002 * plan.slitWidth) << c.name;
        if (plan.separation > 0) {
            EXPECT_NEAR(m.fit->separation, plan.separation, 4 * m.fit->uSeparationFit + 0.001 * plan.separation)
                << c.name;
        }
    }
}

TEST(FringeLine, NoneOnAFlatPicture)
{
    logic::IntensityGrid flat;
    flat.width = 200;
    flat.height = 100;
    // Every one of the 200 by 100 pixels is 40, so there is no bright region to find a line
    // through.
    flat.values.assign(200 * 100, 40.f);
    EXPECT_FALSE(logic::FindFringeLine(flat));
}

} // namespace

namespace {

// A screen turned about the fringes spreads them unevenly: a double
// slit's many fringes show it, flagged with its sense. (A single slit's
// few show it seldom; its width, even in the turn, moves only to second
// order.)
TEST(FringeTilt, ATurnedScreenIsFlagged)
{
    struct Case {
        const char* name;
        double slitWidth, separation, screen, tilt;
    };
    const Case cases[] = {
        {"double 500 um, screen turned 5 degrees", 100, 500, 8000, 5},
        {"double 200 um, screen turned -8 degrees", 50, 200, 4000, -8},
        {"double 100 um, screen turned 15 degrees", 33, 100, 3000, 15},
    };
    std::mt19937 random(21);
    for (const Case& c : cases) {
        synthetic::FringePlan plan;
        plan.slitWidth = c.slitWidth;
        plan.separation = c.separation;
        plan.screen = c.screen;
        plan.screenTilt = c.tilt;
        const synthetic::FringePhoto photo = synthetic::RenderFringes(plan, random);
        const synthetic::Segment s = synthetic::AcrossFringes(photo, 450);
        const logic::FringeMeasurement m = logic::MeasureFringes(photo.grid, {s.x1, s.y1, s.x2, s.y2, 20}, exact(plan));
        ASSERT_TRUE(m.fit) << c.name << ": " << m.reason;
        // The flag must be raised; the message prints the estimate and its uncertainty.
        EXPECT_TRUE(m.fit->tiltFlagged) << c.name << ": " << m.fit->tiltDeg << " +- " << m.fit->uTiltDeg;
        // The first-order estimate: the turn's sense, its size only roughly.
        EXPECT_GT(m.fit->tiltDeg * c.tilt, 0) << c.name << ": " << m.fit->tiltDeg;
        EXPECT_NE(logic::FringeFlagText(*m.fit).find("The fringes' spacing changes along the line"), std::string::npos);
    }
}

} // namespace
