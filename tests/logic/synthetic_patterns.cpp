#include "synthetic_patterns.h"

#include <cmath>

namespace synthetic {

PatternPhoto MakePatternPhoto(const PatternSpec& spec, std::mt19937& random)
{
    PatternPhoto photo;
    Scene& scene = photo.scene;
    scene.width = spec.width;
    scene.height = spec.height;
    scene.noiseLevel = spec.noise;
    if (spec.gradient)
        scene.background = [w = spec.width, h = spec.height](int x, int y) { return 10 + 30.0 * x / w + 15.0 * y / h; };
    const bool mesh = spec.spacing2 > 0;
    // Reciprocal vectors (1 / micrometre): pitch = lambda L / spacing in px.
    const double r1 = spec.rotation * M_PI / 180, r2 = (spec.rotation + spec.between) * M_PI / 180;
    const double pitch1 = kLambda * kScreen / spec.spacing1;
    const double pitch2 = mesh ? kLambda * kScreen / spec.spacing2 : 0;
    const double b1x = std::cos(r1) / pitch1, b1y = std::sin(r1) / pitch1;
    const double b2x = mesh ? std::cos(r2) / pitch2 : 0, b2y = mesh ? std::sin(r2) / pitch2 : 0;
    photo.spacing1 = pitch1;
    photo.spacing2 = pitch2;
    // The real-space directions are perpendicular to the other family's
    // reciprocal vector: their angle is 180 degrees less the reciprocal one.
    photo.angle = mesh ? 180 - spec.between : 0;

    std::uniform_real_distribution<double> jitter(-0.5, 0.5), chance(0, 1);
    const double cx = spec.width / 2.0 + jitter(random), cy = spec.height / 2.0 + jitter(random);
    const int n2 = mesh ? spec.orders : 0;
    for (int m = -spec.orders; m <= spec.orders; ++m)
        for (int n = -n2; n <= n2; ++n) {
            const double qx = kLambda * (m * b1x + n * b2x), qy = kLambda * (m * b1y + n * b2y);
            const double q2 = qx * qx + qy * qy;
            if (q2 > spec.reach * spec.reach / (1 + spec.reach * spec.reach))
                continue;
            const double k = kScreen / std::sqrt(1 - q2);
            Spot s;
            s.x = cx + qx * k;
            s.y = cy + qy * k;
            const double margin = 3 * spec.sigma + 2;
            if (s.x < margin || s.y < margin || s.x > spec.width - 1 - margin || s.y > spec.height - 1 - margin)
                continue;
            const bool first = std::abs(m) <= 1 && std::abs(n) <= 1;
            if (!first && chance(random) < spec.missing)
                continue;
            s.sigmaX = s.sigmaY = spec.sigma;
            s.amplitude = m == 0 && n == 0 ? spec.zeroAmplitude : spec.firstAmplitude / (1 + 0.3 * (m * m + n * n - 1));
            scene.spots.push_back(s);
            ++photo.orders;
        }
    if (spec.halo) {
        Spot h;
        h.profile = Profile::Halo;
        h.amplitude = 60;
        h.x = cx;
        h.y = cy;
        h.sigmaX = h.sigmaY = 15;
        scene.spots.push_back(h);
    }
    // Dust anywhere on the photo, but never on or beside an order.
    const std::size_t ordersDrawn = scene.spots.size() - (spec.halo ? 1 : 0);
    std::uniform_real_distribution<double> across(12, spec.width - 13), down(12, spec.height - 13);
    for (int d = 0, tries = 0; d < spec.dust && tries < 1000; ++tries) {
        Spot speck;
        speck.x = across(random);
        speck.y = down(random);
        bool clear = true;
        for (std::size_t i = 0; i < ordersDrawn; ++i)
            clear = clear && std::hypot(scene.spots[i].x - speck.x, scene.spots[i].y - speck.y) > 8 * spec.sigma + 10;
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
