// The spot-centre finder on synthetic spots: round Gaussians of several
// widths at random sub-pixel centres, with noise, on flat, sloping and
// uneven backgrounds, rendered and rounded to whole grey levels as an
// 8-bit camera would; and areas without a spot.

#include "spot_centre.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>

namespace {

using logic::FindSpotCentre;
using logic::IntensityGrid;
using logic::kSpotSearchRadius;

constexpr int kSide = 2 * kSpotSearchRadius + 1;
constexpr int kStart = kSpotSearchRadius; // the grid's centre pixel
constexpr double kPeak = 180;             // grey levels above the background

using Background = std::function<double(int x, int y)>;

struct BackgroundCase {
    const char* name;
    Background level;
};

void PrintTo(const BackgroundCase& background, std::ostream* out)
{
    *out << background.name;
}

const BackgroundCase kBackgrounds[] = {
    {"flat", [](int, int) { return 30.0; }},
    // Rises by 60 grey levels across the grid, steeper in x than in y.
    {"sloping", [](int x, int y) { return 10 + 0.45 * x + 0.2 * y; }},
    // Waves of +-30 grey levels some 250 pixels long, as stray light and
    // vignetting give.
    {"uneven", [](int x, int y) { return 45 + 30 * std::sin(x / 40.0 + 1) * std::cos(y / 35.0 - 0.5); }},
};

// An 8-bit picture of one spot of height kPeak, with noise of up to `noise`
// times the peak either way (uniformly distributed).
IntensityGrid renderSpot(double sigma, double centreX, double centreY, double noise, const Background& background,
                         std::mt19937& random)
{
    std::uniform_real_distribution<double> jitter(-noise * kPeak, noise * kPeak);
    IntensityGrid grid{kSide, kSide, {}};
    grid.values.reserve(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double r2 = (x - centreX) * (x - centreX) + (y - centreY) * (y - centreY);
            double value = background(x, y) + kPeak * std::exp(-r2 / (2 * sigma * sigma));
            if (noise > 0)
                value += jitter(random);
            grid.values.push_back(std::clamp(std::round(value), 0.0, 255.0));
        }
    return grid;
}

struct Rates {
    double rounded = 0;   // share whose snapped pixel is the rounded true centre
    double subPixel = 0;  // share within 0.1 px of the true centre
    double found = 0;     // share where a spot was found at all
};

// Spots whose true centre lies anywhere within one sigma (at least a pixel)
// of the starting pixel, where a press on the spot would land.
Rates measure(double sigma, double noise, const Background& background, int trials, unsigned seed)
{
    std::mt19937 random(seed);
    const double reach = std::max(1.0, sigma);
    std::uniform_real_distribution<double> offset(-reach, reach);
    int rounded = 0, subPixel = 0, found = 0;
    for (int t = 0; t < trials; ++t) {
        const double cx = kStart + offset(random);
        const double cy = kStart + offset(random);
        const IntensityGrid grid = renderSpot(sigma, cx, cy, noise, background, random);
        const auto centre = FindSpotCentre(grid, kStart, kStart);
        if (!centre)
            continue;
        ++found;
        if (std::lround(centre->x) == std::lround(cx) && std::lround(centre->y) == std::lround(cy))
            ++rounded;
        if (std::hypot(centre->x - cx, centre->y - cy) <= 0.1)
            ++subPixel;
    }
    return {double(rounded) / trials, double(subPixel) / trials, double(found) / trials};
}

// Each background over every width and noise level. The sub-pixel centre
// is within 0.1 px in at least 95 % of cases everywhere. The snapped pixel
// is the rounded true centre in at least 99 % of noiseless cases; with
// noise, a centre that lies near a pixel's edge is rounded the other way
// as often as the estimate's spread reaches across that edge (about 4 %
// at 5 % noise, for any estimator), so there the bound is 90 %.
class SpotCentreRates : public testing::TestWithParam<BackgroundCase> {};

TEST_P(SpotCentreRates, OnEveryWidthAndNoiseLevel)
{
    const double sigmas[] = {1.5, 2.5, 4, 6, 8};
    const double noises[] = {0, 0.01, 0.02, 0.05};
    constexpr int kTrials = 100;
    const BackgroundCase& background = GetParam();
    for (const double sigma : sigmas)
        for (const double noise : noises) {
            const Rates r = measure(sigma, noise, background.level, kTrials, 17);
            std::printf("%-8s sigma %4.1f  noise %2.0f%%  rounded %5.1f%%  within 0.1 px %5.1f%%  found %5.1f%%\n",
                        background.name, sigma, noise * 100, r.rounded * 100, r.subPixel * 100, r.found * 100);
            const std::string cell = std::string(background.name) + ", sigma " + std::to_string(sigma) +
                                     ", noise " + std::to_string(noise);
            EXPECT_EQ(r.found, 1.0) << cell;
            EXPECT_GE(r.subPixel, 0.95) << cell;
            EXPECT_GE(r.rounded, noise == 0 ? 0.99 : 0.90) << cell;
        }
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, SpotCentreRates, testing::ValuesIn(kBackgrounds),
                         [](const testing::TestParamInfo<BackgroundCase>& info) { return std::string(info.param.name); });

// Areas without a spot leave the point where it is.
TEST(SpotCentre, NoSpotWhereThereIsNone)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(-9, 9);
    const struct {
        const char* name;
        std::function<double(int, int)> level;
    } cases[] = {
        {"flat", [](int, int) { return 90.0; }},
        {"flat with 5 % noise", [&](int, int) { return std::round(90 + jitter(random)); }},
        {"sloping", [](int x, int y) { return 20.0 + x + 0.5 * y; }},
        {"sloping with noise", [&](int x, int y) { return std::round(20.0 + x + 0.5 * y + jitter(random)); }},
        {"uneven", kBackgrounds[2].level},
    };
    for (const auto& c : cases) {
        IntensityGrid grid{kSide, kSide, {}};
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                grid.values.push_back(c.level(x, y));
        EXPECT_FALSE(FindSpotCentre(grid, kStart, kStart).has_value()) << c.name;
    }
}

TEST(SpotCentre, FindsTheSpotUnderTheStartNotABrighterNeighbour)
{
    // A dim spot at the start and a bright one 20 px away.
    IntensityGrid grid{kSide, kSide, {}};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double near = std::exp(-((x - 40.3) * (x - 40.3) + (y - 50.6) * (y - 50.6)) / (2 * 2.0 * 2.0));
            const double far = std::exp(-((x - 61.0) * (x - 61.0) + (y - 50.0) * (y - 50.0)) / (2 * 2.0 * 2.0));
            grid.values.push_back(std::round(20 + 60 * near + 230 * far));
        }
    const auto centre = FindSpotCentre(grid, 41, 51);
    ASSERT_TRUE(centre.has_value());
    EXPECT_NEAR(centre->x, 40.3, 0.1);
    EXPECT_NEAR(centre->y, 50.6, 0.1);
}

TEST(SpotCentre, ASpotCutByTheGridsEdgeAndStartsOutsideTheGrid)
{
    // A picture's edge cuts the grid: the spot's centre lies 2 px inside.
    IntensityGrid grid{30, 30, {}};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            grid.values.push_back(
                std::round(10 + 200 * std::exp(-((x - 2.2) * (x - 2.2) + (y - 15.0) * (y - 15.0)) / (2 * 3.0 * 3.0))));
    const auto centre = FindSpotCentre(grid, 4, 14);
    ASSERT_TRUE(centre.has_value());
    EXPECT_NEAR(centre->x, 2.2, 0.1);
    EXPECT_NEAR(centre->y, 15.0, 0.1);

    EXPECT_FALSE(FindSpotCentre(grid, -1, 3).has_value());
    EXPECT_FALSE(FindSpotCentre(grid, 3, 30).has_value());
    EXPECT_FALSE(FindSpotCentre(IntensityGrid{2, 2, {1, 2, 3, 4}}, 0, 0).has_value());
}

} // namespace
