// The set-up's geometry: where a ray from the grating meets a tilted
// screen, and back.

#include "logic/screen_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kDegree = M_PI / 180;

TEST(ScreenGeometry, ATiltedScreenMeetsTheRayWhereTrigonometrySays)
{
    // About the vertical axis by t, a ray at angle f in the horizontal
    // plane meets the screen at u = L (cos t tan(f - t) + sin t).
    const double screen = 2000;
    for (const double t : {0.0, 3.0, -7.0, 10.0})
        for (const double f : {-30.0, -5.0, 0.0, 12.0, 40.0}) {
            const logic::ScreenOffset at = logic::ScreenPosition({std::sin(f * kDegree), 0}, screen, {t * kDegree, 0});
            ASSERT_TRUE(at.ok);
            const double expected = screen * (std::cos(t * kDegree) * std::tan((f - t) * kDegree) + std::sin(t * kDegree));
            EXPECT_NEAR(at.u, expected, 1e-9 * screen) << t << " " << f;
            EXPECT_NEAR(at.v, 0, 1e-9 * screen);
        }
    // Untilted: the gnomonic map, x / L = tan.
    const logic::ScreenOffset flat = logic::ScreenPosition({0.3, -0.2}, screen, {});
    const double z = std::sqrt(1 - 0.09 - 0.04);
    EXPECT_NEAR(flat.u, screen * 0.3 / z, 1e-9);
    EXPECT_NEAR(flat.v, screen * -0.2 / z, 1e-9);
    // A ray the screen turns away from never meets it.
    EXPECT_FALSE(logic::ScreenPosition({0.95, 0}, screen, {-80 * kDegree, 0}).ok);
}

TEST(ScreenGeometry, DirectionOfUndoesScreenPosition)
{
    const double screen = 2582;
    for (const logic::ScreenTilt tilt : {logic::ScreenTilt{}, logic::ScreenTilt{5 * kDegree, 0},
                                         logic::ScreenTilt{0, -8 * kDegree}, logic::ScreenTilt{10 * kDegree, 10 * kDegree}})
        for (const logic::DirectionCosines d : {logic::DirectionCosines{0.1, 0.05}, logic::DirectionCosines{-0.3, 0.2},
                                                logic::DirectionCosines{0, -0.25}}) {
            const logic::ScreenOffset at = logic::ScreenPosition(d, screen, tilt);
            ASSERT_TRUE(at.ok);
            const logic::DirectionCosines back = logic::DirectionOf(at.u, at.v, screen, tilt);
            EXPECT_NEAR(back.x, d.x, 1e-12);
            EXPECT_NEAR(back.y, d.y, 1e-12);
        }
}

} // namespace
