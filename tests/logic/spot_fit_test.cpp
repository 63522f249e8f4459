// The spot fit on the table of synthetic photos. Each row prints its rates; the
// bounds are those of the whole table (false spots, the nearest spot, the
// error against the Cramer-Rao bound, the error on hard cases, and how
// often the stated uncertainty covers the truth).

#include "logic/spot_fit.h"
#include "synthetic_spots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using logic::FitSpot;
using logic::IntensityGrid;
using logic::SpotRefusal;
using namespace synthetic;

// Sums over the whole table: false spots among empty trials, nearest-spot hits among spot trials,
// and coordinates within the stated uncertainty among counted trials.
struct Totals {
    int emptyTrials = 0, falseSpots = 0;
    int spotTrials = 0, nearest = 0;
    int covered = 0, coverageTrials = 0;
};

TEST(SpotFit, TableOfSyntheticPhotos)
{
    Totals totals;
    std::printf("%-46s %6s %7s %9s %8s %8s %9s\n", "case", "found", "nearest", "mean err", "rms/CRB", "covered",
                "refusals");
    // Each case gets its own seed (1, 2, 3 and so on), so a case's photos stay the same when cases
    // are added after it.
    unsigned seed = 1;
    for (const Case& c : SpotTable()) {
        std::mt19937 random(seed++);
        int found = 0, nearest = 0, covered = 0, refusals = 0;
        double errorSum = 0, squaredSum = 0, boundSum = 0;
        for (int t = 0; t < c.trials; ++t) {
            int sx = 0, sy = 0;
            // make fills sx and sy with the start point. They are clamped into the grid so that
            // FitSpot always starts on a pixel.
            const Scene scene = c.make(random, sx, sy);
            const IntensityGrid grid = Render(scene, random);
            sx = std::clamp(sx, 0, grid.width - 1);
            sy = std::clamp(sy, 0, grid.height - 1);
            const logic::SpotSearch search = FitSpot(grid, sx, sy);
            // On an empty photo any spot found counts as false. A refusal must carry a reason
            // other than None, and no error is measured.
            if (c.kind == Kind::Empty) {
                if (search.spot)
                    ++found;
                else
                    EXPECT_NE(search.refusal, SpotRefusal::None) << c.name;
                continue;
            }
            if (!search.spot) {
                ++refusals;
                continue;
            }
            ++found;
            // The scene's first spot is the one sought. Any others are neighbours that the fit
            // must not take instead.
            const Spot& truth = scene.spots.front();
            const double dx = search.spot->x - truth.x;
            const double dy = search.spot->y - truth.y;
            const double error = std::hypot(dx, dy);
            // The nearest spot counts as taken unless another spot lies strictly closer to the
            // fitted position than the target does.
            bool nearestTaken = true;
            for (std::size_t k = 1; k < scene.spots.size(); ++k)
                if (std::hypot(search.spot->x - scene.spots[k].x, search.spot->y - scene.spots[k].y) < error)
                    nearestTaken = false;
            nearest += nearestTaken ? 1 : 0;
            errorSum += error;
            // Half the squared radial error is the error per coordinate, which makes it comparable
            // with the per-coordinate Cramer-Rao variance summed in boundSum.
            squaredSum += 0.5 * (dx * dx + dy * dy);
            if (c.kind == Kind::Isolated)
                boundSum += CramerRaoVariance(scene);
            // Each coordinate counts on its own, so a trial adds 0, 1 or 2. With Gaussian errors
            // and accurate uncertainties, about 68 % of coordinates fall within one sigma.
            covered += (std::fabs(dx) <= search.spot->uX ? 1 : 0) + (std::fabs(dy) <= search.spot->uY ? 1 : 0);
            if (c.counted)
                totals.coverageTrials += 2;
        }
        if (c.kind == Kind::Empty) {
            std::printf("%-46s %5.1f%%\n", c.name.c_str(), 100.0 * found / c.trials);
            totals.emptyTrials += c.trials;
            totals.falseSpots += found;
            continue;
        }
        totals.spotTrials += c.trials;
        totals.nearest += nearest;
        if (c.counted)
            totals.covered += covered;
        // When nothing is found, the mean error is infinite, which fails the bounded check below.
        // The ratio stays 0 for cases without a bound and is checked only for isolated spots.
        const double meanError = found > 0 ? errorSum / found : INFINITY;
        const double ratio = boundSum > 0 ? std::sqrt(squaredSum / boundSum) : 0;
        // covered counts two coordinates per found trial, so each count is worth 50 percent of one
        // trial, not 100.
        std::printf("%-46s %5.1f%% %6.1f%% %9.4f %8.2f %7.1f%% %9d\n", c.name.c_str(), 100.0 * found / c.trials,
                    100.0 * nearest / std::max(1, found), meanError, ratio,
                    50.0 * covered / std::max(1, found), refusals);
        // Integer division: 100 trials need 99 found, and 50 trials need 49.
        EXPECT_GE(found, c.trials * 99 / 100) << c.name;
        if (c.kind == Kind::Isolated) {
            EXPECT_LE(ratio, 1.5) << c.name;
        } else if (c.bounded) {
            EXPECT_LE(meanError, 0.1) << c.name;
        }
    }
    const double falseRate = double(totals.falseSpots) / totals.emptyTrials;
    const double nearestRate = double(totals.nearest) / totals.spotTrials;
    const double coverage = double(totals.covered) / totals.coverageTrials;
    std::printf("false spots %.2f%% of %d; nearest spot %.2f%% of %d; +-1 sigma covers %.1f%% of %d coordinates\n",
                100 * falseRate, totals.emptyTrials, 100 * nearestRate, totals.spotTrials, 100 * coverage,
                totals.coverageTrials);
    EXPECT_LE(falseRate, 0.01);
    EXPECT_GE(nearestRate, 0.99);
    EXPECT_GE(totals.coverageTrials, 2000);
    EXPECT_NEAR(coverage, 0.68, 0.05);
}

TEST(SpotFit, RefusesWhatIsNoSpotWithItsReason)
{
    // A uniform 40 x 40 grid of level 90 has no peak to fit.
    IntensityGrid flat{40, 40, IntensityGrid::Values(1600, 90.0f), {}, 1};
    EXPECT_EQ(FitSpot(flat, 20, 20).refusal, SpotRefusal::NoPeak);

    IntensityGrid hotPixel = flat;
    // A single bright pixel is a peak, but it is narrower than any spot.
    hotPixel.values[hotPixel.index(20, 21)] = 250;
    EXPECT_EQ(FitSpot(hotPixel, 20, 20).refusal, SpotRefusal::TooSmall);

    // Starting left of the grid, or one row below it (y = 40 on a 40-row grid), is refused as
    // having no peak, and so is a 2 x 2 grid.
    EXPECT_EQ(FitSpot(flat, -1, 3).refusal, SpotRefusal::NoPeak);
    EXPECT_EQ(FitSpot(flat, 3, 40).refusal, SpotRefusal::NoPeak);
    EXPECT_EQ(FitSpot(IntensityGrid{2, 2, {1, 2, 3, 4}, {}, 1}, 0, 0).refusal, SpotRefusal::NoPeak);

    // A bump that stands out of strong noise as a peak, but by less than
    // five noise deviations.
    std::mt19937 random(3);
    Scene scene;
    Spot s;
    s.x = 60.2;
    s.y = 59.7;
    s.amplitude = 22;
    s.sigmaX = s.sigmaY = 2;
    scene.spots = {s};
    scene.noiseLevel = 6;
    int faint = 0;
    // The noise differs on each render, so only at least half of the 20 renders must be refused as
    // too faint.
    for (int t = 0; t < 20; ++t)
        faint += FitSpot(Render(scene, random), 60, 60).refusal == SpotRefusal::TooFaint ? 1 : 0;
    EXPECT_GE(faint, 10);

    for (const SpotRefusal r : {SpotRefusal::NoPeak, SpotRefusal::TooFaint, SpotRefusal::TooSmall,
                                SpotRefusal::TooLarge, SpotRefusal::NotSettled})
        EXPECT_FALSE(logic::RefusalText(r).empty());
}

TEST(SpotFit, ASaturatedSpotSaysSo)
{
    std::mt19937 random(4);
    Scene scene;
    Spot s;
    s.x = 60.3;
    s.y = 59.6;
    s.amplitude = 5 * kTop;
    s.sigmaX = s.sigmaY = 3;
    scene.spots = {s};
    // The amplitude is five times kTop. The fit must report more than 10 saturated pixels and
    // still recover an amplitude within 0.3 kTop of the true one.
    const logic::SpotSearch search = FitSpot(Render(scene, random), 61, 60);
    ASSERT_TRUE(search.spot.has_value());
    EXPECT_GT(search.spot->saturatedPixels, 10);
    EXPECT_NEAR(search.spot->amplitude, 5 * kTop, 0.3 * kTop);

    // The same spot at amplitude 150 must report no saturated pixels.
    scene.spots.front().amplitude = 150;
    const logic::SpotSearch plain = FitSpot(Render(scene, random), 61, 60);
    ASSERT_TRUE(plain.spot.has_value());
    EXPECT_EQ(plain.spot->saturatedPixels, 0);
}

} // namespace
