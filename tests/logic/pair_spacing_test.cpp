// A marked pair's spacing under a calibration: exact from the zero order,
// small-angle otherwise with its model error in the uncertainty, and the
// stated uncertainty covering the truth about 68 % of the time.

#include "logic/pair_spacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

logic::Calibration bench()
{
    logic::Calibration c = logic::DefaultCalibration();
    c.name = "bench";
    c.wavelength = 0.6328;
    c.uWavelength = 0.0001;
    c.screenDistance = 2581.8;
    c.uScreenDistance = 0.8;
    return c;
}

// The first order of spacing `s` on a perpendicular screen, from the zero
// order at (700, 120), along a direction of `angle` radians.
logic::PairEnd firstOrder(const logic::Calibration& c, double s, double angle)
{
    const double sine = c.wavelength / s;
    const double d = c.screenDistance * sine / std::sqrt(1 - sine * sine);
    return {700 + d * std::cos(angle), 120 + d * std::sin(angle), 0, 0};
}

TEST(PairSpacing, FromTheZeroOrderTheExactEquationGivesTheTruth)
{
    const logic::Calibration c = bench();
    for (const double s : {1.2, 3.5, 10.89183, 50.0})
        for (const double angle : {0.0, 0.4, 2.0}) {
            const logic::PairSpacing exact = logic::SpacingOfPair(c, {700, 120, 0, 0}, firstOrder(c, s, angle), true);
            EXPECT_TRUE(exact.exact);
            EXPECT_NEAR(exact.spacing / s, 1, 1e-12) << s << " at " << angle;
            // Exact positions: its uncertainty is at least lambda's share.
            EXPECT_GE(exact.uncertainty, s * c.uWavelength / c.wavelength * 0.999);
        }
}

TEST(PairSpacing, TheSmallAngleFormCarriesItsModelError)
{
    const logic::Calibration c = bench();
    for (const double s : {1.2, 3.5, 10.89183, 50.0}) {
        const logic::PairEnd first = firstOrder(c, s, 0.3);
        const logic::PairSpacing small = logic::SpacingOfPair(c, {700, 120, 0, 0}, first, false);
        EXPECT_FALSE(small.exact);
        const double d = std::hypot(first.x - 700, first.y - 120);
        EXPECT_DOUBLE_EQ(small.spacing, c.wavelength * c.screenDistance / d);
        // The truth lies within the stated uncertainty, however wide the angle.
        EXPECT_LE(std::fabs(small.spacing - s), small.uncertainty) << s;
    }
}

// The command line's and the results table's calibrated two-point value
// (whole pixels, no zero order known) holds the truth of a zero-to-first
// order pair within its uncertainty, as the measurement window's does.
TEST(PairSpacing, WholePixelsUnderACalibrationCarryTheModelErrorToo)
{
    const logic::Calibration c = bench();
    for (const double s : {1.2, 3.5, 10.89183, 50.0}) {
        const logic::PairEnd first = firstOrder(c, s, 0.0);
        const int x = int(std::lround(first.x));
        const logic::CalibratedSpacing under = logic::SpacingUnder(c, 700, 120, x, 120);
        EXPECT_LE(std::fabs(under.spacing - s), under.uncertainty) << s;
        const logic::PairSpacing pair = logic::SpacingOfPair(c, logic::WholePixel(700, 120), logic::WholePixel(x, 120), false);
        EXPECT_DOUBLE_EQ(under.spacing, pair.spacing);
        EXPECT_DOUBLE_EQ(under.uncertainty, pair.uncertainty);
    }
}

// Order m of spacing `s` along the x axis from the zero order at (700, 120).
logic::PairEnd order(const logic::Calibration& c, double s, int m)
{
    const double sine = m * c.wavelength / s;
    return {700 + c.screenDistance * sine / std::sqrt(1 - sine * sine), 120, 0, 0};
}

// Two neighbouring orders far from a zero order a pattern fit found: the
// small-angle form is off by far more than its stated u there, the
// spacing about the zero order is exact, and from the zero order itself it
// is the exact equation's.
TEST(PairSpacing, NeighbouringOrdersAboutAKnownZeroOrderAreExact)
{
    const logic::Calibration c = bench();
    const logic::PairEnd zero{700, 120, 0, 0};
    for (const double s : {3.5, 10.89183, 50.0})
        for (const int m : {-3, -1, 0, 2}) {
            const logic::PairEnd a = order(c, s, m), b = order(c, s, m + 1);
            const logic::PairSpacing about = logic::SpacingOfOrdersAbout(c, a, b, zero);
            EXPECT_TRUE(about.exact);
            EXPECT_NEAR(about.spacing / s, 1, 1e-12) << s << " orders " << m << ", " << m + 1;
            EXPECT_GE(about.uncertainty, s * c.uWavelength / c.wavelength * 0.999);
            if (m == 0) {
                const logic::PairSpacing fromZero = logic::SpacingOfPair(c, a, b, true);
                EXPECT_NEAR(about.spacing, fromZero.spacing, 1e-12 * s);
                EXPECT_NEAR(about.uncertainty, fromZero.uncertainty, 1e-3 * fromZero.uncertainty);
            }
        }
    // Orders -3 and -2 of a 3.5 um grating: what the small-angle form says.
    const logic::PairSpacing small = logic::SpacingOfPair(c, order(c, 3.5, -3), order(c, 3.5, -2), false);
    EXPECT_GT(std::fabs(small.spacing - 3.5), 3 * small.uncertainty);
}

TEST(PairSpacing, CoincidingPointsGiveNothing)
{
    const logic::PairSpacing none = logic::SpacingOfPair(bench(), logic::WholePixel(3, 4), logic::WholePixel(3, 4), true);
    EXPECT_EQ(none.spacing, 0);
    EXPECT_EQ(none.uncertainty, 0);
    const logic::PairSpacing noneAbout =
        logic::SpacingOfOrdersAbout(bench(), logic::WholePixel(3, 4), logic::WholePixel(3, 4), {700, 120, 0, 0});
    EXPECT_EQ(noneAbout.spacing, 0);
    EXPECT_FALSE(noneAbout.exact);
}

// Positions scattered by their stated uncertainties (whole pixels: uniform,
// snapped centres: Gaussian), with lambda and L drawn about their own:
// +-1 sigma covers the truth in about 68 % of 4000 pairs.
TEST(PairSpacing, OneSigmaCoversTheTruthAbout68PercentOfTheTime)
{
    const logic::Calibration truth = bench();
    std::mt19937 random(17);
    std::normal_distribution<double> unit(0, 1);
    std::uniform_real_distribution<double> half(-0.5, 0.5);
    for (const bool snapped : {true, false})
        for (const bool fromZero : {true, false}) {
            int covered = 0;
            constexpr int kTrials = 4000;
            for (int i = 0; i < kTrials; ++i) {
                // The set-up as calibrated: the calibration's values are
                // draws about the true ones.
                logic::Calibration stated = truth;
                stated.wavelength += truth.uWavelength * unit(random);
                stated.screenDistance += truth.uScreenDistance * unit(random);
                const double s = 10.89183;
                // The true centres fall anywhere within their pixels.
                const double shiftX = half(random), shiftY = half(random);
                const logic::PairEnd zero{700 + shiftX, 120 + shiftY, 0, 0};
                logic::PairEnd first = firstOrder(truth, s, 0.2);
                first.x += shiftX;
                first.y += shiftY;
                const double uCentre = 0.01;
                auto seen = [&](const logic::PairEnd& p) {
                    if (snapped)
                        return logic::PairEnd{p.x + uCentre * unit(random), p.y + uCentre * unit(random), uCentre, uCentre};
                    return logic::WholePixel(int(std::lround(p.x)), int(std::lround(p.y)));
                };
                const logic::PairSpacing measured = logic::SpacingOfPair(stated, seen(zero), seen(first), fromZero);
                covered += std::fabs(measured.spacing - s) <= measured.uncertainty;
            }
            const double share = double(covered) / kTrials;
            // Whole pixels' errors are not Gaussian (the distance's is a
            // triangle: 65 % within its deviation).
            const double tolerance = snapped ? 0.03 : 0.06;
            if (fromZero)
                EXPECT_NEAR(share, 0.683, tolerance) << (snapped ? "snapped" : "whole pixels");
            else // the model error is systematic: covered at least as often
                EXPECT_GE(share, 0.683 - tolerance) << (snapped ? "snapped" : "whole pixels");
        }
}

} // namespace
