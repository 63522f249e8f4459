/*
 * Places a grating's or a mesh's diffraction orders on a synthetic photo and records the truth to
 * check against. Each order becomes a pair of direction sines from the grating equation, is
 * dropped past the reach, is projected onto the screen (tilted or not) by logic::ScreenPosition,
 * and is then moved either by a simple barrel and aspect model or by a whole camera model. Orders
 * too near the frame's edge, randomly missing orders and a blocked zero order are left out; a halo
 * and dust specks follow.
 */
#include "synthetic_patterns.h"

#include "logic/screen_geometry.h"

#include <cmath>

namespace synthetic {

PatternPhoto MakePatternPhoto(const PatternPlan& plan, std::mt19937& random)
{
    PatternPhoto photo;
    Scene& scene = photo.scene;
    scene.width = plan.width;
    scene.height = plan.height;
    scene.noiseLevel = plan.noise;
    if (plan.gradient)
        scene.background = [w = plan.width, h = plan.height](int x, int y) { return 10 + 30.0 * x / w + 15.0 * y / h; };
    const bool mesh = plan.spacing2 > 0;
    // Reciprocal vectors (1 / micrometre): pitch = lambda L / spacing in px.
    const double r1 = plan.rotation * M_PI / 180, r2 = (plan.rotation + plan.between) * M_PI / 180;
    // The grating's period in micrometres: the default 200 px gives 0.6328 × 2581.8 / 200 ≈ 8.17.
    const double pitch1 = kLambda * kScreen / plan.spacing1;
    const double pitch2 = mesh ? kLambda * kScreen / plan.spacing2 : 0;
    const double b1x = std::cos(r1) / pitch1, b1y = std::sin(r1) / pitch1;
    const double b2x = mesh ? std::cos(r2) / pitch2 : 0, b2y = mesh ? std::sin(r2) / pitch2 : 0;
    photo.spacing1 = pitch1;
    photo.spacing2 = pitch2;
    // The real-space directions are perpendicular to the other family's
    // reciprocal vector: their angle is 180 degrees less the reciprocal one.
    photo.angle = mesh ? 180 - plan.between : 0;

    std::uniform_real_distribution<double> jitter(-0.5, 0.5), chance(0, 1);
    const double cx = plan.width / 2.0 + jitter(random), cy = plan.height / 2.0 + jitter(random);
    const int n2 = mesh ? plan.orders : 0;
    const logic::ScreenTilt tilt{plan.tiltVertical * M_PI / 180, plan.tiltHorizontal * M_PI / 180};
    const double corner2 = (plan.width * plan.width + plan.height * plan.height) / 4.0;
    for (int m = -plan.orders; m <= plan.orders; ++m)
        for (int n = -n2; n <= n2; ++n) {
            // Direction sines of order (m, n). For a 1-D grating their length is m × spacing1 /
            // kScreen, which is 0.0775 per order at 200 px.
            const double qx = kLambda * (m * b1x + n * b2x), qy = kLambda * (m * b1y + n * b2y);
            const double q2 = qx * qx + qy * qy;
            // x / L = reach means tan theta = reach, so sin² theta = reach² / (1 + reach²). At
            // reach 0.5 that is 0.2, which keeps |q| ≤ 0.447: up to the fifth order at 200 px.
            if (q2 > plan.reach * plan.reach / (1 + plan.reach * plan.reach))
                continue;
            const logic::ScreenOffset at = logic::ScreenPosition({qx, qy}, kScreen, tilt);
            if (!at.ok)
                continue;
            Spot s;
            // Through the lens: a radial squeeze (barrel) growing with the square
            // of the distance from the frame's centre, then the pixels.
            const double r2 = (at.u * at.u + at.v * at.v) / corner2;
            s.x = cx + at.u * (1 - plan.distortion * r2);
            s.y = cy + at.v * (1 - plan.distortion * r2) * plan.aspect;
            if (plan.camera) {
                const logic::CameraModel& c = *plan.camera;
                logic::ImagePoint ideal{cx + at.u, cy + at.v};
                if (plan.view)
                    ideal = logic::Apply(*plan.view, ideal);
                const logic::ImagePoint seen =
                    logic::PixelOf(c, logic::Distorted(c, {(ideal.x - c.cx) / c.fx, (ideal.y - c.cy) / c.fx}));
                s.x = seen.x;
                s.y = seen.y;
            }
            // Leaves out spots whose core would touch the frame: 11 px from the edge at sigma 3.
            const double margin = 3 * plan.sigma + 2;
            if (s.x < margin || s.y < margin || s.x > plan.width - 1 - margin || s.y > plan.height - 1 - margin)
                continue;
            // Orders with |m| and |n| at most 1 are exempt from `missing`.
            const bool first = std::abs(m) <= 1 && std::abs(n) <= 1;
            if (!first && chance(random) < plan.missing)
                continue;
            if (plan.beamStop && m == 0 && n == 0)
                continue;
            s.sigmaX = s.sigmaY = plan.sigma;
            // Falls with m² + n²: order (1, 0) gets firstAmplitude, (1, 1) gets it / 1.3, (2, 0)
            // gets it / 1.9.
            s.amplitude = m == 0 && n == 0 ? plan.zeroAmplitude : plan.firstAmplitude / (1 + 0.3 * (m * m + n * n - 1));
            scene.spots.push_back(s);
            ++photo.orders;
        }
    if (plan.halo)
        scene.spots.push_back(HaloAround(cx, cy));
    // Dust anywhere on the photo, but never on or beside an order.
    const std::size_t ordersDrawn = scene.spots.size() - (plan.halo ? 1 : 0);
    std::uniform_real_distribution<double> across(12, plan.width - 13), down(12, plan.height - 13);
    // Makes at most 1000 draws, so a crowded photo may get fewer specks. Each speck lies 12 px or
    // more inside the frame and over 8 sigma + 10 px (34 at sigma 3) from every order.
    for (int d = 0, tries = 0; d < plan.dust && tries < 1000; ++tries) {
        Spot speck;
        speck.x = across(random);
        speck.y = down(random);
        bool clear = true;
        for (std::size_t i = 0; i < ordersDrawn; ++i)
            clear = clear && std::hypot(scene.spots[i].x - speck.x, scene.spots[i].y - speck.y) > 8 * plan.sigma + 10;
        if (!clear)
            continue;
        speck.sigmaX = speck.sigmaY = 1.5;
        speck.amplitude = 60;
        scene.spots.push_back(speck);
        ++d;
    }
    return photo;
}

} // namespace synthetic
