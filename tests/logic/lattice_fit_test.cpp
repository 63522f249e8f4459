// The lattice fit on synthetic diffraction patterns made with the exact
// grating equation: 1-D gratings and 2-D meshes, rotated, with 100 to 400
// px between neighbouring orders out to x/L = 0.5, spot centres scattered
// by their stated uncertainty, missing orders and dust. The spacing's
// error, the ±1 sigma coverage over many patterns, the small-angle value
// against the two-press formula, and what is no lattice.

#include "logic/lattice_fit.h"
#include "logic/spacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using logic::FitLattice;
using logic::LatticePoint;
using logic::LatticeSetup;

constexpr double kLambda = 0.6328;
const double kScreen = 100.0 * 284.0 / 11.0; // the two-press formula's L in pixels

struct Pattern {
    int dimensions = 1;
    double d1 = 200, d2 = 200; // px between neighbouring orders (at small angles)
    double angle = 90;         // degrees between the real-space lattice directions (2-D)
    double rotation = 0;       // degrees
    double reach = 0.5;        // orders out to x / L
    int maxOrder = 7;
    double u = 0.03;           // px, each centre's standard uncertainty
    double missing = 0;        // share of orders missing
    int dust = 0;              // spots off the lattice
};

struct Truth {
    double s1 = 0, s2 = 0, angle = 0;
};

// The orders' positions on a screen perpendicular to the beam, L px away.
std::vector<LatticePoint> render(const Pattern& p, Truth& truth, std::mt19937& random)
{
    // Real-space lattice: pitches from the small-angle spacings, at the angle.
    const double s1 = kLambda * kScreen / p.d1, s2 = kLambda * kScreen / p.d2;
    const double rot = p.rotation * M_PI / 180, ang = p.angle * M_PI / 180;
    // Reciprocal vectors: the families' normals with lengths 1 / spacing.
    const double b1x = std::cos(rot) / s1, b1y = std::sin(rot) / s1;
    const double b2x = std::cos(rot + ang) / s2, b2y = std::sin(rot + ang) / s2;
    truth.s1 = s1;
    truth.s2 = s2;
    // The real-space directions are perpendicular to the other family's
    // normal, so they meet at 180 degrees minus the normals' angle.
    truth.angle = 180 - p.angle;
    std::normal_distribution<double> scatter(0, p.u);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<LatticePoint> points;
    const double cx = 1000.5, cy = 900.25;
    const int nMax = p.dimensions == 2 ? p.maxOrder : 0;
    for (int m = -p.maxOrder; m <= p.maxOrder; ++m)
        for (int n = -nMax; n <= nMax; ++n) {
            const double qx = kLambda * (m * b1x + n * b2x), qy = kLambda * (m * b1y + n * b2y);
            const double q2 = qx * qx + qy * qy;
            if (q2 >= 0.95)
                continue;
            const double k = kScreen / std::sqrt(1 - q2);
            if (std::hypot(qx * k, qy * k) > p.reach * kScreen)
                continue;
            const bool zero = m == 0 && n == 0;
            if (!zero && unit(random) < p.missing)
                continue;
            LatticePoint point;
            point.x = cx + qx * k + scatter(random);
            point.y = cy + qy * k + scatter(random);
            point.uX = point.uY = p.u;
            point.flux = zero ? 1e6 : 1e4 / (1 + m * m + n * n);
            points.push_back(point);
        }
    for (int i = 0; i < p.dust; ++i) {
        LatticePoint speck;
        speck.x = cx + (unit(random) - 0.5) * 2 * p.reach * kScreen;
        speck.y = cy + (unit(random) - 0.5) * 2 * p.reach * kScreen;
        speck.uX = speck.uY = p.u;
        speck.flux = 100;
        points.push_back(speck);
    }
    return points;
}

struct Row {
    std::string name;
    Pattern pattern;
};

TEST(LatticeFit, SpacingsOnSyntheticPatterns)
{
    std::vector<Row> rows;
    for (const double d : {100.0, 200.0, 400.0}) {
        Pattern p;
        p.d1 = d;
        p.rotation = 17;
        rows.push_back({"1-D, " + std::to_string(int(d)) + " px", p});
    }
    Pattern one;
    one.maxOrder = 1;
    one.d1 = 300;
    rows.push_back({"1-D, first orders only", one});
    Pattern sparse;
    sparse.d1 = 150;
    sparse.missing = 0.3;
    sparse.dust = 3;
    sparse.rotation = -40;
    rows.push_back({"1-D, missing orders and dust", sparse});
    Pattern mesh;
    mesh.dimensions = 2;
    mesh.d1 = 150;
    mesh.d2 = 200;
    mesh.rotation = 8;
    mesh.maxOrder = 4;
    rows.push_back({"2-D rectangular mesh", mesh});
    Pattern oblique = mesh;
    oblique.angle = 70;
    oblique.missing = 0.2;
    oblique.dust = 4;
    rows.push_back({"2-D oblique, missing and dust", oblique});

    std::mt19937 random(21);
    int covered = 0, trials = 0;
    for (const Row& row : rows) {
        std::vector<double> errors, pulls;
        for (int t = 0; t < 80; ++t) {
            Truth truth;
            const std::vector<LatticePoint> points = render(row.pattern, truth, random);
            LatticeSetup setup;
            setup.screenDistance = kScreen;
            const logic::LatticeSearch found = FitLattice(points, setup);
            ASSERT_TRUE(found.lattice.has_value()) << row.name << ": " << found.reason;
            const logic::LatticeResult& l = *found.lattice;
            ASSERT_EQ(l.dimensions, row.pattern.dimensions) << row.name;
            EXPECT_EQ(l.spotsLeftOut, row.pattern.dust) << row.name;
            // The families may come in either order.
            double s1 = l.spacing, u1 = l.uSpacing;
            if (l.dimensions == 2 && std::fabs(l.spacing2 - truth.s1) < std::fabs(s1 - truth.s1)) {
                s1 = l.spacing2;
                u1 = l.uSpacing2;
            }
            errors.push_back(std::fabs(s1 / truth.s1 - 1));
            pulls.push_back(std::fabs(s1 - truth.s1) / u1);
            covered += std::fabs(s1 - truth.s1) <= u1 ? 1 : 0;
            ++trials;
            if (l.dimensions == 2) {
                EXPECT_NEAR(l.angle, truth.angle, 5 * l.uAngle + 1e-6) << row.name;
            }
        }
        std::sort(errors.begin(), errors.end());
        std::sort(pulls.begin(), pulls.end());
        const double median = errors[errors.size() / 2];
        const double pull = pulls[pulls.size() / 2];
        std::printf("%-32s median error %7.2f ppm, median |error| / u %.2f\n", row.name.c_str(), median * 1e6, pull);
        // |error| / u has median 0.67 when u is right.
        EXPECT_GT(pull, 0.45) << row.name;
        EXPECT_LT(pull, 0.9) << row.name;
    }
    const double coverage = double(covered) / trials;
    std::printf("+-1 sigma covers the true spacing in %.1f%% of %d patterns\n", 100 * coverage, trials);
    EXPECT_GE(trials, 500);
    EXPECT_NEAR(coverage, 0.68, 0.05);
}

TEST(LatticeFit, TheSmallAngleValueIsTheTwoPressFormula)
{
    // First orders exactly 284 px either side: the small-angle value is the
    // two-press spacing of two points 284 px apart, to 1e-12. (Orders
    // further out lie further apart on a flat screen than a straight row.)
    std::vector<LatticePoint> points;
    for (int m = -1; m <= 1; ++m)
        points.push_back({500.0 + 284 * m, 66, 0.01, 0.01, m == 0 ? 1e6 : 1e3});
    LatticeSetup setup;
    setup.screenDistance = kScreen;
    const logic::LatticeSearch found = FitLattice(points, setup);
    ASSERT_TRUE(found.lattice.has_value());
    const double twoPress = logic::ComputeSpacing(216, 500, 66, 66);
    EXPECT_NEAR(found.lattice->smallAngle / twoPress - 1, 0, 1e-12);
    // The exact value is larger: these orders lie beyond small angles.
    EXPECT_GT(found.lattice->spacing, found.lattice->smallAngle);
}

TEST(LatticeFit, NoLatticeSaysWhy)
{
    LatticeSetup setup;
    setup.screenDistance = kScreen;
    EXPECT_EQ(FitLattice({}, setup).reason, "fewer than three spots");
    EXPECT_EQ(FitLattice({{1, 1, 0.1, 0.1, 5}, {50, 3, 0.1, 0.1, 1}}, setup).reason, "fewer than three spots");
    std::mt19937 random(4);
    std::uniform_real_distribution<double> anywhere(0, 2000);
    int refused = 0;
    for (int t = 0; t < 200; ++t) {
        std::vector<LatticePoint> scattered;
        for (int i = 0; i < 9; ++i)
            scattered.push_back({anywhere(random), anywhere(random), 0.05, 0.05, anywhere(random)});
        const logic::LatticeSearch found = FitLattice(scattered, setup);
        refused += found.lattice ? 0 : 1;
        if (!found.lattice) {
            EXPECT_EQ(found.reason, "spots not on a lattice");
        }
    }
    EXPECT_EQ(refused, 200);
}

} // namespace
