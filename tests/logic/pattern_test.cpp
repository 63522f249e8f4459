// The whole pattern from a rendered photo: every spot found and fitted,
// the lattice through them under the exact grating equation. Photos of a
// 1-D grating with 100 px between orders out to x/L = 0.5 and of a 2-D
// mesh with 200 px, saturated zero orders, noise, a speck of dust.

#include "lattice_fit.h"
#include "pattern_spots.h"
#include "synthetic_spots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace synthetic;

constexpr double kLambda = 0.6328;
const double kScreen = 100.0 * 284.0 / 11.0;

struct Photo {
    Scene scene;
    double s1 = 0, s2 = 0;
};

// Orders m b1 + n b2 (reciprocal vectors, 1 / micrometre) on the screen.
Photo photo(int width, int height, double b1x, double b1y, double b2x, double b2y, bool mesh, std::mt19937& random)
{
    Photo p;
    p.scene.width = width;
    p.scene.height = height;
    p.s1 = 1 / std::hypot(b1x, b1y);
    p.s2 = 1 / std::hypot(b2x, b2y);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    const double cx = width / 2.0 + jitter(random), cy = height / 2.0 + jitter(random);
    const int reach = mesh ? 4 : 14;
    for (int m = -reach; m <= reach; ++m)
        for (int n = mesh ? -reach : 0; n <= (mesh ? reach : 0); ++n) {
            const double qx = kLambda * (m * b1x + n * b2x), qy = kLambda * (m * b1y + n * b2y);
            const double q2 = qx * qx + qy * qy;
            if (q2 > 0.2) // x / L = 0.5
                continue;
            const double k = kScreen / std::sqrt(1 - q2);
            Spot s;
            s.x = cx + qx * k;
            s.y = cy + qy * k;
            if (s.x < 8 || s.y < 8 || s.x > width - 9 || s.y > height - 9)
                continue;
            s.sigmaX = s.sigmaY = 3;
            s.amplitude = m == 0 && n == 0 ? 20 * kTop : 3 * kTop / (1 + 0.3 * (m * m + n * n));
            p.scene.spots.push_back(s);
        }
    Spot dust;
    dust.x = cx + 37.3;
    dust.y = cy + 21.8;
    dust.sigmaX = dust.sigmaY = 1.5;
    dust.amplitude = 60;
    p.scene.spots.push_back(dust);
    return p;
}

// The photo rendered, its spots found, the lattice through them.
logic::LatticeSearch measure(const Photo& p, std::mt19937& random)
{
    const logic::IntensityGrid grid = Render(p.scene, random);
    logic::LatticeSetup setup;
    setup.screenDistance = kScreen;
    return logic::FitLattice(logic::LatticePoints(logic::FindPatternSpots(grid)), setup);
}

TEST(Pattern, SpacingOfAGratingFromItsPhoto)
{
    std::mt19937 random(8);
    std::vector<double> errors;
    for (int t = 0; t < 4; ++t) {
        // 100 px between orders at small angles, tilted by 1.5 degrees.
        const double pitch = kLambda * kScreen / 100; // micrometre
        const double tilt = 1.5 * M_PI / 180;
        Photo p = photo(2700, 200, std::cos(tilt) / pitch, std::sin(tilt) / pitch, 0, 0, false, random);
        const logic::LatticeSearch found = measure(p, random);
        ASSERT_TRUE(found.lattice.has_value()) << found.reason;
        EXPECT_EQ(found.lattice->dimensions, 1);
        EXPECT_EQ(found.lattice->spotsLeftOut, 1); // the dust
        EXPECT_EQ(found.lattice->spotsUsed, int(p.scene.spots.size()) - 1);
        const double error = found.lattice->spacing / p.s1 - 1;
        std::printf("grating: %d spots, spacing %.6f um (true %.6f), error %.1f ppm, u %.1f ppm, small angle %.6f\n",
                    found.lattice->spotsUsed, found.lattice->spacing, p.s1, error * 1e6,
                    found.lattice->uSpacing / p.s1 * 1e6, found.lattice->smallAngle);
        errors.push_back(std::fabs(error));
        EXPECT_LE(std::fabs(error), 4 * found.lattice->uSpacing / p.s1 + 1e-6);
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 30e-6);
}

TEST(Pattern, SpacingsOfAMeshFromItsPhoto)
{
    std::mt19937 random(9);
    const double pitch1 = kLambda * kScreen / 200, pitch2 = kLambda * kScreen / 240;
    const double turn = 10 * M_PI / 180;
    Photo p = photo(1300, 1300, std::cos(turn) / pitch1, std::sin(turn) / pitch1, -std::sin(turn) / pitch2,
                    std::cos(turn) / pitch2, true, random);
    const logic::LatticeSearch found = measure(p, random);
    ASSERT_TRUE(found.lattice.has_value()) << found.reason;
    const logic::LatticeResult& l = *found.lattice;
    ASSERT_EQ(l.dimensions, 2);
    EXPECT_EQ(l.spotsLeftOut, 1);
    const double a = std::min(l.spacing, l.spacing2), b = std::max(l.spacing, l.spacing2);
    std::printf("mesh: %d spots, spacings %.6f and %.6f um (true %.6f and %.6f), angle %.4f +- %.4f deg\n",
                l.spotsUsed, a, b, pitch2, pitch1, l.angle, l.uAngle);
    EXPECT_LE(std::fabs(a / pitch2 - 1), 10e-6);
    EXPECT_LE(std::fabs(b / pitch1 - 1), 10e-6);
    EXPECT_NEAR(l.angle, 90, std::max(4 * l.uAngle, 1e-4));
}

TEST(Pattern, NoLatticeWithoutSpots)
{
    std::mt19937 random(10);
    Scene empty;
    empty.width = 300;
    empty.height = 200;
    EXPECT_EQ(logic::FitLattice(logic::LatticePoints(logic::FindPatternSpots(Render(empty, random))),
                                {0.6328, kScreen, -1})
                  .reason,
              "fewer than three spots");
    Scene single = empty;
    Spot s;
    s.x = 150.2;
    s.y = 99.7;
    s.sigmaX = s.sigmaY = 3;
    single.spots = {s};
    EXPECT_EQ(logic::FitLattice(logic::LatticePoints(logic::FindPatternSpots(Render(single, random))),
                                {0.6328, kScreen, -1})
                  .reason,
              "fewer than three spots");
}

} // namespace
