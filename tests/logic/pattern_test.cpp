// The whole pattern from a rendered photo: every spot found and fitted,
// the lattice through them under the exact grating equation. Photos of a
// 1-D grating with 100 px between orders out to x/L = 0.5 and of a 2-D
// mesh with 200 px, saturated zero orders, noise, a speck of dust.

#include "logic/lattice_fit.h"
#include "logic/pattern_spots.h"
#include "synthetic_patterns.h"
#include "synthetic_spots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <cstdlib>
#include <functional>
#include <string>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace synthetic;

constexpr double kLambda = 0.6328;
const double kScreen = 100.0 * 284.0 / 11.0;

struct Photo {
    // Each photo keeps its scene and the true spacings s1 and s2, which are 1 / |b1| and 1 / |b2|;
    // for a 1-D grating b2 is zero, so s2 comes out infinite and no test reads it.
    Scene scene;
    double s1 = 0, s2 = 0;
};

// Orders m b1 + n b2 (reciprocal vectors, 1 / micrometre) on the screen.
Photo photo(int width, int height, double b1x, double b1y, double b2x, double b2y, bool mesh, std::mt19937& random)
{
    // Spots go on a perpendicular screen kScreen pixels away under the exact grating equation,
    // plus one speck of dust that lies on no order.
    Photo p;
    p.scene.width = width;
    p.scene.height = height;
    p.s1 = 1 / std::hypot(b1x, b1y);
    p.s2 = 1 / std::hypot(b2x, b2y);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    // The zero order sits within half a pixel of the image centre, drawn afresh for each photo, so
    // the lattice origin never falls on a whole pixel.
    const double cx = width / 2.0 + jitter(random), cy = height / 2.0 + jitter(random);
    // Orders run from -reach to reach along b1, and along b2 as well for a mesh only; a grating
    // keeps n at 0.
    const int reach = mesh ? 4 : 14;
    for (int m = -reach; m <= reach; ++m)
        for (int n = mesh ? -reach : 0; n <= (mesh ? reach : 0); ++n) {
            // q = lambda (m b1 + n b2) holds the sines of the order's angles, so |q| = m lambda /
            // s along b1.
            const double qx = kLambda * (m * b1x + n * b2x), qy = kLambda * (m * b1y + n * b2y);
            const double q2 = qx * qx + qy * qy;
            // The limit x / L = 0.5 means tan = 0.5, so sin^2 = 0.25 / 1.25 = 0.2; orders beyond
            // that are not drawn.
            if (q2 > 0.2) // x / L = 0.5
                continue;
            // A spot lies at L tan = L sin / cos, with cos = sqrt(1 - q2); at q2 = 0.2 that gives
            // |q| k = L sqrt(0.2) / sqrt(0.8) = 0.5 L.
            const double k = kScreen / std::sqrt(1 - q2);
            Spot s;
            s.x = cx + qx * k;
            s.y = cy + qy * k;
            // Orders whose centres come within 8 px of an edge, under three sigmas of 3 px, are
            // left out, so no drawn spot is cut by the border.
            if (s.x < 8 || s.y < 8 || s.x > width - 9 || s.y > height - 9)
                continue;
            s.sigmaX = s.sigmaY = 3;
            // The zero order is drawn at 20 kTop. Other orders fall off with m^2 + n^2, so a first
            // order gets 3 kTop / 1.3.
            s.amplitude = m == 0 && n == 0 ? 20 * kTop : 3 * kTop / (1 + 0.3 * (m * m + n * n));
            p.scene.spots.push_back(s);
        }
    // The dust is narrow and faint and sits at (37.3, 21.8) from the zero order, on no order of
    // either lattice, so the tests expect it as the single spot left out.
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
    // Rendering draws its noise from the same generator. The spots are found, turned into points
    // and fitted, with only the screen distance set in the setup.
    const logic::IntensityGrid grid = Render(p.scene, random);
    logic::LatticeSetup setup;
    setup.screenDistance = kScreen;
    return logic::FitLattice(logic::LatticePoints(logic::FindPatternSpots(grid)), setup);
}

TEST(Pattern, SpacingOfAGratingFromItsPhoto)
{
    std::mt19937 random(8);
    std::vector<double> errors;
    // Four photos are made, each with its own centre jitter and noise.
    for (int t = 0; t < 4; ++t) {
        // 100 px between orders at small angles, tilted by 1.5 degrees.
        const double pitch = kLambda * kScreen / 100; // micrometre
        const double tilt = 1.5 * M_PI / 180;
        // A photo 2700 px wide holds every drawn order: the x / L = 0.5 limit stops them about
        // 1291 px either side of a centre near 1350.
        Photo p = photo(2700, 200, std::cos(tilt) / pitch, std::sin(tilt) / pitch, 0, 0, false, random);
        const logic::LatticeSearch found = measure(p, random);
        ASSERT_TRUE(found.lattice.has_value()) << found.reason;
        EXPECT_EQ(found.lattice->dimensions, 1);
        // Every order is used and only the dust is left out.
        EXPECT_EQ(found.lattice->spotsLeftOut, 1); // the dust
        EXPECT_EQ(found.lattice->spotsUsed, int(p.scene.spots.size()) - 1);
        const double error = found.lattice->spacing / p.s1 - 1;
        std::printf("grating: %d spots, spacing %.6f um (true %.6f), error %.1f ppm, u %.1f ppm, small angle %.6f\n",
                    found.lattice->spotsUsed, found.lattice->spacing, p.s1, error * 1e6,
                    found.lattice->uSpacing / p.s1 * 1e6, found.lattice->smallAngle);
        errors.push_back(std::fabs(error));
        // Each photo's error must lie within four stated uncertainties, with 1 ppm added as a
        // floor.
        EXPECT_LE(std::fabs(error), 4 * found.lattice->uSpacing / p.s1 + 1e-6);
    }
    std::sort(errors.begin(), errors.end());
    // With four errors, index 2 is the upper of the middle two, and it must stay within 30 ppm.
    EXPECT_LE(errors[errors.size() / 2], 30e-6);
}

TEST(Pattern, SpacingsOfAMeshFromItsPhoto)
{
    std::mt19937 random(9);
    // The pitches give 200 px and 240 px between small-angle orders. b2 is b1 turned by 90
    // degrees, so the fitted angle should be 90.
    const double pitch1 = kLambda * kScreen / 200, pitch2 = kLambda * kScreen / 240;
    const double turn = 10 * M_PI / 180;
    Photo p = photo(1300, 1300, std::cos(turn) / pitch1, std::sin(turn) / pitch1, -std::sin(turn) / pitch2,
                    std::cos(turn) / pitch2, true, random);
    const logic::LatticeSearch found = measure(p, random);
    ASSERT_TRUE(found.lattice.has_value()) << found.reason;
    const logic::LatticeResult& l = *found.lattice;
    ASSERT_EQ(l.dimensions, 2);
    EXPECT_EQ(l.spotsLeftOut, 1);
    // The fit may name the families in either order. pitch2, the 240 px family, is the smaller
    // spacing, so it is set against the smaller of the two fitted values.
    const double a = std::min(l.spacing, l.spacing2), b = std::max(l.spacing, l.spacing2);
    std::printf("mesh: %d spots, spacings %.6f and %.6f um (true %.6f and %.6f), angle %.4f +- %.4f deg\n",
                l.spotsUsed, a, b, pitch2, pitch1, l.angle, l.uAngle);
    EXPECT_LE(std::fabs(a / pitch2 - 1), 10e-6);
    EXPECT_LE(std::fabs(b / pitch1 - 1), 10e-6);
    // The floor of 1e-4 degrees keeps a tiny stated uAngle from making the check impossible.
    EXPECT_NEAR(l.angle, 90, std::max(4 * l.uAngle, 1e-4));
}


// The table of rendered photos: every kind of diffraction photo the
// measurement meets, each row a few photos of at most 2 MP.
struct PatternRow {
    std::string name;
    synthetic::PatternPlan plan;
    double medianBound; // relative error of the spacing
};

// Each row names a plan for MakePatternPhoto and the median error its photos must stay within.
std::vector<PatternRow> patternTable()
{
    std::vector<PatternRow> rows;
    auto grating = [](int width, int height, double spacing, int orders) {
        synthetic::PatternPlan s;
        s.width = width;
        s.height = height;
        s.spacing1 = spacing;
        s.orders = orders;
        return s;
    };
    auto mesh = [](int side, double spacing1, double spacing2, int orders) {
        synthetic::PatternPlan s;
        s.width = s.height = side;
        s.spacing1 = spacing1;
        s.spacing2 = spacing2;
        s.orders = orders;
        return s;
    };
    // The optional change edits a copy of the base plan. The bound is then set from the plan: 30
    // ppm when the smallest spacing is under 200, else 10 ppm.
    auto add = [&](std::string name, synthetic::PatternPlan plan, std::function<void(synthetic::PatternPlan&)> change = {}) {
        if (change)
            change(plan);
        // A positive spacing2 marks a mesh; a grating uses spacing1 alone.
        const double smallest = plan.spacing2 > 0 ? std::min(plan.spacing1, plan.spacing2) : plan.spacing1;
        rows.push_back({std::move(name), plan, smallest < 200 ? 30e-6 : 10e-6});
    };
    add("1-D, 100 px, 7 orders", grating(1800, 160, 100, 7));
    add("1-D, 200 px, out to x/L 0.5", grating(3000, 160, 200, 7));
    add("1-D, 400 px, 3 orders (x/L 0.5)", grating(3000, 160, 400, 3), [](auto& s) { s.sigma = 4; });
    add("1-D, 300 px, first orders only", grating(900, 160, 300, 1));
    add("1-D, 120 px, rotated 35 degrees", grating(1300, 900, 120, 4), [](auto& s) { s.rotation = 35; });
    add("1-D, 150 px, saturated orders", grating(1500, 160, 150, 4), [](auto& s) { s.firstAmplitude = 12 * synthetic::kTop; });
    add("1-D, 150 px, noisy (8 levels)", grating(1500, 160, 150, 4), [](auto& s) { s.noise = 8; });
    add("1-D, 150 px, zero order with a halo", grating(1500, 200, 150, 4), [](auto& s) { s.halo = true; });
    add("1-D, 150 px, on a gradient", grating(1500, 160, 150, 4), [](auto& s) { s.gradient = true; });
    add("1-D, 100 px, a third of the orders missing", grating(1800, 160, 100, 7), [](auto& s) { s.missing = 0.33; });
    add("1-D, 150 px, three specks of dust", grating(1500, 200, 150, 4), [](auto& s) { s.dust = 3; });
    add("2-D, 200 x 240 px", mesh(1100, 200, 240, 2));
    add("2-D, 100 px, rotated 20 degrees", mesh(1000, 100, 100, 4), [](auto& s) { s.rotation = 20; });
    add("2-D oblique, 150 x 180 px at 70 degrees", mesh(1100, 150, 180, 3), [](auto& s) { s.between = 70; });
    add("2-D, 200 px, saturated, halo, missing, dust", mesh(1200, 200, 200, 2), [](auto& s) {
        s.firstAmplitude = 8 * synthetic::kTop;
        s.halo = true;
        s.missing = 0.2;
        s.dust = 2;
    });
    return rows;
}

// Photos a row: VELTRASCOPE_PATTERN_PHOTOS, else enough for the table's
// medians and a coverage figure in a test's time.
int photosPerRow()
{
    const char* asked = std::getenv("VELTRASCOPE_PATTERN_PHOTOS");
    // A positive number in this environment variable sets the count. A missing, zero, negative or
    // non-numeric value gives 8.
    return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 8;
}

TEST(Pattern, TableOfRenderedPhotos)
{
    const int photos = photosPerRow();
    int covered = 0, values = 0;
    std::printf("%-46s %6s %10s %10s %8s %6s\n", "case", "found", "median", "worst", "pull", "left");
    for (const PatternRow& row : patternTable()) {
        // The seed comes from the row's own name, so a row's photos do not depend on the rows
        // drawn before it.
        std::mt19937 random(std::hash<std::string>{}(row.name) & 0xffffff);
        std::vector<double> errors;
        double worst = 0, pulls = 0;
        int found = 0, pullCount = 0, leftOut = 0;
        for (int t = 0; t < photos; ++t) {
            const synthetic::PatternPhoto photo = synthetic::MakePatternPhoto(row.plan, random);
            ASSERT_LE(double(row.plan.width) * row.plan.height, 2e6) << row.name;
            const logic::IntensityGrid grid = Render(photo.scene, random);
            logic::LatticeSetup setup;
            setup.screenDistance = synthetic::kScreen;
            const logic::LatticeSearch search =
                logic::FitLattice(logic::LatticePoints(logic::FindPatternSpots(grid)), setup);
            if (!search.lattice)
                continue;
            const logic::LatticeResult& l = *search.lattice;
            const bool mesh = row.plan.spacing2 > 0;
            // A photo counts as found only if the fit has the right number of dimensions and uses
            // exactly the orders drawn; any other photo is skipped, which fails the found ==
            // photos check below.
            if (l.dimensions != (mesh ? 2 : 1) || l.spotsUsed != photo.orders)
                continue;
            ++found;
            leftOut += l.spotsLeftOut;
            // The fit's families in either order against the truth.
            std::vector<std::pair<double, double>> got{{l.spacing, l.uSpacing}};
            std::vector<double> truth{photo.spacing1};
            if (mesh) {
                got.push_back({l.spacing2, l.uSpacing2});
                truth.push_back(photo.spacing2);
                std::sort(got.begin(), got.end());
                std::sort(truth.begin(), truth.end());
                // An angle and 180 minus it describe the same pair of families, so both sides are
                // folded into 0 to 90 degrees.
                EXPECT_NEAR(std::min(l.angle, 180 - l.angle), std::min(photo.angle, 180 - photo.angle),
                            std::max(5 * l.uAngle, 1e-4))
                    << row.name;
            }
            for (std::size_t f = 0; f < got.size(); ++f) {
                const double error = got[f].first / truth[f] - 1;
                errors.push_back(std::fabs(error));
                worst = std::max(worst, std::fabs(error));
                // The pull is the error in stated uncertainties. Its RMS, printed per row, should
                // be near 1 when u is right, and |pull| <= 1 feeds the coverage over all rows.
                const double pull = (got[f].first - truth[f]) / got[f].second;
                pulls += pull * pull;
                ++pullCount;
                ++values;
                covered += std::fabs(pull) <= 1 ? 1 : 0;
            }
        }
        std::sort(errors.begin(), errors.end());
        // The median is errors[size / 2]. With no errors it is set to 1, so the bound fails.
        const double median = errors.empty() ? 1 : errors[errors.size() / 2];
        std::printf("%-46s %3d/%-2d %7.1f ppm %7.1f ppm %8.2f %6d\n", row.name.c_str(), found, photos, median * 1e6,
                    worst * 1e6, pullCount > 0 ? std::sqrt(pulls / pullCount) : 0.0, leftOut);
        // Every photo measured, with every order and nothing else used.
        EXPECT_EQ(found, photos) << row.name;
        EXPECT_LE(median, row.medianBound) << row.name;
    }
    const double coverage = double(covered) / values;
    std::printf("+-1 sigma covers the true spacing in %.1f %% of %d values (%d photos a row)\n", 100 * coverage, values,
                photos);
    // 68 % within the chance spread of so many values, and never below 63 %.
    const double spread = 3 * std::sqrt(0.68 * 0.32 / values);
    EXPECT_NEAR(coverage, 0.68, std::max(0.05, spread));
}

TEST(Pattern, NoLatticeOnPhotosWithoutOne)
{
    // 200 photos without spots or with a single one (on noise, gradients,
    // halos): none gives a lattice.
    std::mt19937 random(12);
    std::uniform_real_distribution<double> unit(0, 1);
    int lattices = 0;
    for (int t = 0; t < 200; ++t) {
        Scene scene;
        // Sizes, noise and spot shapes are drawn at random. The t % 3, t % 2 and t % 5 tests mix
        // gradients, a single spot and a central halo into different photos.
        scene.width = 160 + int(unit(random) * 200);
        scene.height = 120 + int(unit(random) * 150);
        scene.noiseLevel = 1 + 7 * unit(random);
        if (t % 3 == 1)
            scene.background = [w = scene.width](int x, int) { return 10 + 60.0 * x / w; };
        if (t % 2 == 1) {
            Spot s;
            s.x = 20 + unit(random) * (scene.width - 40);
            s.y = 20 + unit(random) * (scene.height - 40);
            s.sigmaX = s.sigmaY = 1.5 + 4 * unit(random);
            s.amplitude = 40 + 2000 * unit(random);
            scene.spots.push_back(s);
        }
        if (t % 5 == 4)
            scene.spots.push_back(HaloAround(scene.width / 2.0, scene.height / 2.0));
        const logic::IntensityGrid grid = Render(scene, random);
        lattices += logic::FitLattice(logic::LatticePoints(logic::FindPatternSpots(grid)), {0.6328, kScreen, -1})
                        .lattice.has_value();
    }
    // Not one of the 200 photos may yield a lattice.
    EXPECT_EQ(lattices, 0);
}

TEST(Pattern, NoLatticeWithoutSpots)
{
    std::mt19937 random(10);
    Scene empty;
    empty.width = 300;
    empty.height = 200;
    // An empty photo must fail with this exact reason text.
    EXPECT_EQ(logic::FitLattice(logic::LatticePoints(logic::FindPatternSpots(Render(empty, random))),
                                {0.6328, kScreen, -1})
                  .reason,
              "fewer than three spots");
    // One clear spot still counts as fewer than three.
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

// Memory running out in one of the search's threads ends the search with
// that failure, for the caller to say, instead of ending the program.
TEST(Pattern, AFailureInASearchThreadReachesTheCaller)
{
    std::mt19937 random(11);
    Scene empty;
    empty.width = 2048;
    empty.height = 1536; // twelve tiles
    const logic::IntensityGrid grid = Render(empty, random);
    // The failure must reach the caller both from a single search thread and from four.
    for (const unsigned threads : {1u, 4u}) {
        std::atomic<int> calls{0};
        logic::PatternWork work;
        work.threads = threads;
        // The counter is atomic because, with four threads, progress may be reported from several
        // at once. The third report throws, and FindPatternSpots must pass that same exception on.
        work.progress = [&calls](int, int) {
            if (++calls == 3)
                throw std::bad_alloc();
        };
        EXPECT_THROW(logic::FindPatternSpots(grid, &work), std::bad_alloc) << threads << " threads";
    }
}
