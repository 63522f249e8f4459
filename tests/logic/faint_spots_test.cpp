// Faint orders found by the whole-pattern search: isolated spots whose
// peaks stand 3 to 10 noise deviations over their background, and photos
// of noise alone for the false spots.

#include "logic/pattern_spots.h"
#include "synthetic_spots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace synthetic;

constexpr int kSide = 1000;
constexpr int kApart = 125; // spots on a 7 x 7 lattice, well apart
constexpr double kBackground = 40;

struct Band {
    std::string name;
    double lowest, highest; // peak heights, noise deviations
    double sigmaLowest, sigmaHighest;
    double noise; // grey levels
    double share; // of the spots that must be found
};

struct Tally {
    int spots = 0, found = 0, falseSpots = 0, coordinates = 0, covered = 0;
};

// One photo of the band's spots, each at a random height, width and
// sub-pixel place, counted against what the search returns.
void measure(const Band& band, std::mt19937& random, Tally& tally)
{
    std::uniform_real_distribution<double> height(band.lowest, band.highest), width(band.sigmaLowest, band.sigmaHighest),
        jitter(-0.5, 0.5);
    Scene scene;
    scene.width = scene.height = kSide;
    scene.background = [](int, int) { return kBackground; };
    scene.noiseLevel = band.noise;
    for (int row = 1; row * kApart < kSide; ++row)
        for (int column = 1; column * kApart < kSide; ++column) {
            Spot s;
            s.x = column * kApart + jitter(random);
            s.y = row * kApart + jitter(random);
            s.sigmaX = s.sigmaY = width(random);
            s.amplitude = height(random) * band.noise;
            scene.spots.push_back(s);
        }
    const std::vector<logic::PatternSpot> found = logic::FindPatternSpots(Render(scene, random));
    tally.spots += int(scene.spots.size());
    for (const logic::PatternSpot& f : found) {
        const Spot* truth = nullptr;
        for (const Spot& s : scene.spots)
            if (std::hypot(f.centre.x - s.x, f.centre.y - s.y) <= 1.5)
                truth = &s;
        if (truth == nullptr) {
            ++tally.falseSpots;
            continue;
        }
        ++tally.found;
        tally.coordinates += 2;
        tally.covered += (std::fabs(f.centre.x - truth->x) <= f.centre.uX ? 1 : 0) +
                         (std::fabs(f.centre.y - truth->y) <= f.centre.uY ? 1 : 0);
    }
}

TEST(FaintSpots, TableOfPeaksThreeToTenNoiseDeviations)
{
    const std::vector<Band> bands = {
        {"5-10 deviations, sigma 2-3 px, noise 3", 5, 10, 2, 3, 3, 0.95},
        {"5-10 deviations, sigma 1.5-2 px, noise 6", 5, 10, 1.5, 2, 6, 0.95},
        {"3-5 deviations, sigma 2-3 px, noise 3", 3, 5, 2, 3, 3, 0.5},
        {"3-5 deviations, sigma 1.5-2 px, noise 6", 3, 5, 1.5, 2, 6, 0.5},
    };
    std::printf("%-44s %8s %7s %9s\n", "band", "found", "false", "+-1 u");
    for (const Band& band : bands) {
        std::mt19937 random(std::hash<std::string>{}(band.name) & 0xffffff);
        Tally tally;
        for (int photo = 0; photo < 4; ++photo)
            measure(band, random, tally);
        const double share = double(tally.found) / tally.spots;
        const double coverage = tally.coordinates > 0 ? double(tally.covered) / tally.coordinates : 0;
        std::printf("%-44s %7.1f%% %7d %8.1f%%\n", band.name.c_str(), 100 * share, tally.falseSpots, 100 * coverage);
        EXPECT_GE(share, band.share) << band.name;
        EXPECT_EQ(tally.falseSpots, 0) << band.name;
        // The centres' uncertainties are honest for faint spots too (the
        // lattice weighs each spot by them).
        EXPECT_NEAR(coverage, 0.68, 0.1) << band.name;
    }
}

TEST(FaintSpots, NoSpotsOnNoiseAlone)
{
    // 24 megapixels of noise alone, of several deviations and on a slope:
    // at most one false spot per 10 megapixels is allowed.
    int falseSpots = 0;
    double megapixels = 0;
    std::mt19937 random(41);
    for (int photo = 0; photo < 24; ++photo) {
        Scene scene;
        scene.width = scene.height = kSide;
        scene.noiseLevel = 1.5 + photo % 4 * 2.0;
        if (photo % 3 == 2)
            scene.background = [](int x, int y) { return 30 + 0.02 * x + 0.01 * y; };
        falseSpots += int(logic::FindPatternSpots(Render(scene, random)).size());
        megapixels += double(scene.width) * scene.height / 1e6;
    }
    std::printf("%d false spots on %.0f megapixels of noise\n", falseSpots, megapixels);
    EXPECT_LE(falseSpots, megapixels / 10);
}

} // namespace
