// The Levenberg-Marquardt fit alone, on spots drawn from the model itself,
// so that a failure is the fit's and not a photo's.
#include "logic/gaussian_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kCentre = 20, kHalf = 12;

double model(const logic::GaussianSpot& s, double background, double x, double y)
{
    const double dx = x - s.x, dy = y - s.y;
    return background + s.amplitude * std::exp(-(s.a * dx * dx + 2 * s.b * dx * dy + s.c * dy * dy) / 2);
}

// Every pixel of the window, the model there plus Gaussian noise of `sigma`.
std::vector<logic::FitSample> samplesOf(const logic::GaussianSpot& s, double background, double sigma,
                                        unsigned seed = 1)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, sigma);
    std::vector<logic::FitSample> samples;
    for (int y = int(kCentre - kHalf); y <= int(kCentre + kHalf); ++y)
        for (int x = int(kCentre - kHalf); x <= int(kCentre + kHalf); ++x)
            samples.push_back({double(x), double(y), model(s, background, x, y) + (sigma > 0 ? noise(random) : 0)});
    return samples;
}

logic::GaussianSpot truth()
{
    logic::GaussianSpot s;
    s.amplitude = 200;
    s.x = 20.3, s.y = 19.6;
    s.a = 1 / 9.0, s.b = 0.02, s.c = 1 / 6.25; // sigma about 3 and 2.5 px, slightly tilted
    return s;
}

TEST(GaussianFit, RecoversANoiseFreeSpotFromAnOffStart)
{
    const logic::GaussianSpot real = truth();
    logic::GaussianSpot start = real;
    start.amplitude = 120, start.x = 21.5, start.y = 18.4, start.a = 0.2, start.b = 0, start.c = 0.2;
    const logic::GaussianFit fit = logic::FitGaussians(samplesOf(real, 15, 0), kCentre, kCentre, kHalf, {start}, 0);
    ASSERT_TRUE(fit.settled);
    ASSERT_EQ(fit.spots.size(), 1u);
    const logic::GaussianSpot& got = fit.spots[0];
    EXPECT_NEAR(got.x, real.x, 1e-6);
    EXPECT_NEAR(got.y, real.y, 1e-6);
    EXPECT_NEAR(got.amplitude, real.amplitude, 1e-5);
    EXPECT_NEAR(got.a, real.a, 1e-8);
    EXPECT_NEAR(got.b, real.b, 1e-8);
    EXPECT_NEAR(got.c, real.c, 1e-8);
    EXPECT_NEAR(fit.background, 15, 1e-5);
    EXPECT_LT(fit.residualRms, 1e-6);
}

// Under white noise of known sigma the centre's standard uncertainty is
// sigma / sqrt(sum of (d model / d x)^2) (the centre is uncorrelated with
// the other parameters of a spot centred in its window). Over many noisy
// copies the fitted centres must scatter by that much, and the fit's own
// uncertainty (from its covariance scaled by its residual) must say so.
TEST(GaussianFit, CentreUncertaintyIsTheKnownCovariances)
{
    logic::GaussianSpot real = truth();
    real.b = 0;
    real.x = kCentre, real.y = kCentre;
    const double sigma = 4;
    double sumX = 0, sumY = 0;
    for (const logic::FitSample& s : samplesOf(real, 15, 0)) {
        const double g = model(real, 0, s.x, s.y);
        sumX += std::pow(g * real.a * (s.x - real.x), 2);
        sumY += std::pow(g * real.c * (s.y - real.y), 2);
    }
    const double expectedX = sigma / std::sqrt(sumX), expectedY = sigma / std::sqrt(sumY);
    constexpr int kCopies = 300;
    double x2 = 0, y2 = 0, uX = 0, uY = 0;
    for (unsigned seed = 1; seed <= kCopies; ++seed) {
        const logic::GaussianFit fit =
            logic::FitGaussians(samplesOf(real, 15, sigma, seed), kCentre, kCentre, kHalf, {real}, 0);
        ASSERT_TRUE(fit.settled) << seed;
        x2 += std::pow(fit.spots[0].x - real.x, 2);
        y2 += std::pow(fit.spots[0].y - real.y, 2);
        uX += fit.uX;
        uY += fit.uY;
    }
    // The scatter of 300 copies is known to about 4 %.
    EXPECT_NEAR(std::sqrt(x2 / kCopies), expectedX, 0.12 * expectedX);
    EXPECT_NEAR(std::sqrt(y2 / kCopies), expectedY, 0.12 * expectedY);
    EXPECT_NEAR(uX / kCopies, expectedX, 0.12 * expectedX);
    EXPECT_NEAR(uY / kCopies, expectedY, 0.12 * expectedY);
}

// A start whose spot adds nothing to any sample (far outside the window)
// makes the normal matrix singular: the fit says it did not settle, or
// finds the spot; it never claims a result that is not one.
TEST(GaussianFit, ASingularStartGivesNoFalseResult)
{
    const logic::GaussianSpot real = truth();
    logic::GaussianSpot start = real;
    start.x = 500, start.y = -400;
    const logic::GaussianFit fit = logic::FitGaussians(samplesOf(real, 15, 0.5), kCentre, kCentre, kHalf, {start}, 0);
    if (fit.settled) {
        ASSERT_EQ(fit.spots.size(), 1u);
        EXPECT_NEAR(fit.spots[0].x, real.x, 0.05);
        EXPECT_NEAR(fit.spots[0].y, real.y, 0.05);
        EXPECT_TRUE(std::isfinite(fit.uX) && std::isfinite(fit.uY));
    }
    for (const logic::GaussianSpot& spot : fit.spots)
        EXPECT_TRUE(std::isfinite(spot.x) && std::isfinite(spot.y) && std::isfinite(spot.amplitude));
    EXPECT_FALSE(std::isnan(fit.residualRms));
}

} // namespace
