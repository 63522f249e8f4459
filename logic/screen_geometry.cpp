/*
 * Maps between a ray's direction cosines from the grating and its offset on a tilted plane screen
 * at distance L. Both directions take the screen's axes from axesOf, so their tilt conventions
 * always agree.
 */
#include "logic/screen_geometry.h"

#include <cmath>

namespace logic {

namespace {

struct Axes {
    double e1[3], e2[3], n[3]; // the screen's horizontal, vertical and normal directions
};

// The columns of R = Ry(aboutVertical) Rx(aboutHorizontal).
Axes axesOf(ScreenTilt tilt)
{
    const double ca = std::cos(tilt.aboutVertical), sa = std::sin(tilt.aboutVertical);
    const double cb = std::cos(tilt.aboutHorizontal), sb = std::sin(tilt.aboutHorizontal);
    // Each axis is a unit vector. With no tilt the axes are x, y and z.
    return {{ca, 0, -sa}, {sa * sb, cb, ca * sb}, {sa * cb, -sb, ca * cb}};
}

double dot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

ScreenOffset ScreenPosition(DirectionCosines d, double screenDistance, ScreenTilt tilt)
{
    const double z2 = 1 - d.x * d.x - d.y * d.y;
    // Cosines with x² + y² ≥ 1, or NaN, leave no forward component.
    if (!(z2 > 0))
        return {0, 0, false};
    const double ray[3] = {d.x, d.y, std::sqrt(z2)};
    const Axes a = axesOf(tilt);
    const double facing = dot(a.n, ray);
    // A ray that is parallel to the screen, or heads away from it, has no crossing.
    if (!(facing > 1e-9))
        return {0, 0, false};
    // The plane n . (P - L z) = 0 along the ray P = t ray.
    const double t = screenDistance * a.n[2] / facing;
    const double p[3] = {t * ray[0], t * ray[1], t * ray[2] - screenDistance};
    return {dot(p, a.e1), dot(p, a.e2), true};
}

DirectionCosines DirectionOf(double u, double v, double screenDistance, ScreenTilt tilt)
{
    const Axes a = axesOf(tilt);
    double p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = u * a.e1[i] + v * a.e2[i];
    // Offsets are measured from the beam's crossing at (0, 0, L).
    p[2] += screenDistance;
    const double r = std::sqrt(dot(p, p));
    return {p[0] / r, p[1] / r};
}

} // namespace logic
