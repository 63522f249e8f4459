#include "logic/camera_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 1600 x 1200 camera's lens bending the frame's corner by `corner`
// (a share of its distance from the centre: + pincushion, - barrel).
logic::CameraModel lensOf(double corner, double p1 = 0, double p2 = 0, double aspect = 1)
{
    logic::CameraModel c{1500, 1500 * aspect, 803.5, 597.25};
    const double r2 = (800.0 * 800 + 600.0 * 600) / (1500.0 * 1500);
    c.k1 = corner / r2;
    c.p1 = p1;
    c.p2 = p2;
    return c;
}

TEST(CameraModel, UndistortionUndoesTheLensAcrossTheFrame)
{
    struct Case {
        const char* name;
        logic::CameraModel camera;
    } cases[] = {{"no lens", lensOf(0)},
                 {"2 % barrel", lensOf(-0.02)},
                 {"2 % pincushion", lensOf(0.02)},
                 {"barrel, tangential, taller pixels", lensOf(-0.015, 4e-4, -3e-4, 1.02)},
                 {"higher orders", [] {
                      logic::CameraModel c = lensOf(0.01);
                      c.k2 = -0.02;
                      c.k3 = 0.01;
                      return c;
                  }()}};
    for (const Case& c : cases)
        for (double x = 0; x <= 1600; x += 200)
            for (double y = 0; y <= 1200; y += 150) {
                const std::optional<logic::ImagePoint> n = logic::Undistorted(c.camera, {x, y});
                ASSERT_TRUE(n) << c.name << " at " << x << ", " << y;
                const logic::ImagePoint back = logic::PixelOf(c.camera, logic::Distorted(c.camera, *n));
                EXPECT_NEAR(back.x, x, 1e-6) << c.name;
                EXPECT_NEAR(back.y, y, 1e-6) << c.name;
            }
    // The lens moves the corner by its share; the centre not at all.
    const logic::CameraModel barrel = lensOf(-0.02);
    const logic::ImagePoint corner = logic::PixelOf(barrel, logic::Distorted(barrel, {800 / 1500.0, 600 / 1500.0}));
    EXPECT_NEAR(std::hypot(corner.x - 803.5, corner.y - 597.25), 1000 * (1 - 0.02), 1e-9);
    const logic::ImagePoint centre = *logic::CorrectedPixel(barrel, {803.5, 597.25});
    EXPECT_DOUBLE_EQ(centre.x, 803.5);
    EXPECT_DOUBLE_EQ(centre.y, 597.25);
}

TEST(CameraModel, CorrectedPixelsAreSquare)
{
    // Pixels 2 % taller than wide: a point 100 px below the centre in the
    // photo is 100 / 1.02 px of fx below it.
    const logic::CameraModel tall = lensOf(0, 0, 0, 1.02);
    const logic::ImagePoint p = *logic::CorrectedPixel(tall, {803.5, 697.25});
    EXPECT_NEAR(p.y - 597.25, 100 / 1.02, 1e-9);
    EXPECT_NEAR(p.x, 803.5, 1e-9);
}

TEST(CameraModel, ALensThatFoldsBackHasNoInverse)
{
    // Barrel this strong folds the image back on itself within the frame.
    logic::CameraModel folded = lensOf(-0.6);
    EXPECT_FALSE(logic::Undistorted(folded, {1600 + 2000, 1200 + 2000}));
    EXPECT_FALSE(logic::Undistorted(logic::CameraModel{0, 0, 0, 0}, {1, 1}));
}

TEST(CameraModel, AnObliqueViewAndItsInverse)
{
    const logic::ImagePoint centre{700, 500}, principal{800, 600};
    // Square on from as far as the focal length: the plane as it is,
    // moved to the principal point.
    const logic::Homography square = logic::ObliqueView(3000, 3000, 0, 0, centre, principal);
    const logic::ImagePoint p = logic::Apply(square, {750, 420});
    EXPECT_NEAR(p.x, 850, 1e-9);
    EXPECT_NEAR(p.y, 520, 1e-9);
    // Turned 20 degrees: the plane's centre still at the principal point,
    // the side nearer the camera larger than the far one by their depths.
    const double yaw = 20 * M_PI / 180;
    const logic::Homography sideways = logic::ObliqueView(3000, 3000, yaw, 0, centre, principal);
    const double left = logic::Apply(sideways, {600, 500}).x - 800, right = logic::Apply(sideways, {800, 500}).x - 800;
    EXPECT_NEAR(std::fabs(left) / std::fabs(right), (3000 - 100 * std::sin(yaw)) / (3000 + 100 * std::sin(yaw)), 1e-9);
    // And the inverse undoing it.
    const logic::Homography turned = logic::ObliqueView(3000, 3000, yaw, -5 * M_PI / 180, centre, principal);
    const logic::ImagePoint middle = logic::Apply(turned, centre);
    EXPECT_NEAR(middle.x, 800, 1e-9);
    EXPECT_NEAR(middle.y, 600, 1e-9);
    const std::optional<logic::Homography> back = logic::Inverse(turned);
    ASSERT_TRUE(back);
    const logic::ImagePoint there = logic::Apply(*back, logic::Apply(turned, {123, 987}));
    EXPECT_NEAR(there.x, 123, 1e-8);
    EXPECT_NEAR(there.y, 987, 1e-8);
    logic::Homography singular;
    singular.h = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    EXPECT_FALSE(logic::Inverse(singular));
}

TEST(CameraModel, EigenvectorsOfACovariance)
{
    constexpr int n = logic::CameraModel::kParameters;
    std::array<double, n * n> m{};
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            m[std::size_t(r * n + c)] = (r == c ? 10.0 + r : 0) + 1.0 / (1 + r + c);
    const logic::Eigen e = logic::SymmetricEigen(m);
    // M v = lambda v for every pair, the vectors of unit length.
    for (int k = 0; k < n; ++k) {
        double length = 0;
        for (int r = 0; r < n; ++r) {
            double mv = 0;
            for (int c = 0; c < n; ++c)
                mv += m[std::size_t(r * n + c)] * e.vectors[std::size_t(c * n + k)];
            EXPECT_NEAR(mv, e.values[std::size_t(k)] * e.vectors[std::size_t(r * n + k)], 1e-10);
            length += e.vectors[std::size_t(r * n + k)] * e.vectors[std::size_t(r * n + k)];
        }
        EXPECT_NEAR(length, 1, 1e-12);
    }
}

} // namespace
