/*
 * Renders synthetic spot scenes into noisy 8-bit intensity grids, gives the Cramer-Rao limit for
 * locating a lone Gaussian, and builds the table of spot-finding cases. Render lays down the
 * background, adds each spot's light over a square window around it, then adds noise, rounds and
 * clips at kTop, marking the clipped pixels as saturated. Each Case carries a generator that
 * returns a Scene and sets a press point (sx, sy): near the first spot for isolated and hard
 * cases, and away from every spot for empty ones. The helpers draw from one file-scope uniform
 * distribution.
 */
#include "synthetic_spots.h"

#include "logic/spot_fit.h"

#include <algorithm>
#include <cmath>

namespace synthetic {

namespace {


// The standard normal CDF written through erfc: 0.5 at 0, tending to 0 and 1 at the tails.
double standardNormal(double x)
{
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// A round, unrotated Gaussian's light over pixel (x, y): exact.
double gaussianOverPixel(const Spot& s, int x, int y)
{
    // Pixel x covers [x − 0.5, x + 0.5), so px is the share of the 1-D Gaussian's mass falling in
    // it. The spot's angle and profile are not read.
    const double px = standardNormal((x + 0.5 - s.x) / s.sigmaX) - standardNormal((x - 0.5 - s.x) / s.sigmaX);
    const double py = standardNormal((y + 0.5 - s.y) / s.sigmaY) - standardNormal((y - 0.5 - s.y) / s.sigmaY);
    // 2π σx σy is the volume of a Gaussian of peak 1, so amplitude stays the peak height and the
    // sum over all pixels is the spot's whole light.
    return s.amplitude * 2 * M_PI * s.sigmaX * s.sigmaY * px * py;
}

// Gives the profile's value at a point, not averaged over a pixel, after turning the offset into
// the spot's own axes by its angle.
double profileAt(const Spot& s, double x, double y)
{
    const double c = std::cos(s.angle), si = std::sin(s.angle);
    const double u = c * (x - s.x) + si * (y - s.y);
    const double v = -si * (x - s.x) + c * (y - s.y);
    switch (s.profile) {
    case Profile::Gaussian:
        return s.amplitude * std::exp(-0.5 * (u * u / (s.sigmaX * s.sigmaX) + v * v / (s.sigmaY * s.sigmaY)));
    case Profile::Airy: {
        // (2 J1(kr) / kr)^2 is about exp(-(kr)^2 / 4) near the centre.
        const double k = std::sqrt(2.0) / s.sigmaX;
        const double kr = k * std::hypot(u, v);
        // Uses the limit 1 below kr = 1e-6 to avoid 0 / 0.
        const double a = kr < 1e-6 ? 1.0 : 2 * std::cyl_bessel_j(1.0, kr) / kr;
        return s.amplitude * a * a;
    }
    case Profile::Disc: {
        // sigmaX is the disc's radius: exp(−r⁸) stays near the amplitude up to about 0.9 radius,
        // is amplitude / e at the radius and 0.014 × amplitude at 1.2 radii.
        const double r = std::hypot(u, v) / s.sigmaX;
        return s.amplitude * std::exp(-std::pow(r, 8));
    }
    case Profile::Halo: {
        // Half the amplitude at r = sigmaX, with a slow 1 / r² tail.
        const double r = std::hypot(u, v) / s.sigmaX;
        return s.amplitude / (1 + r * r);
    }
    }
    return 0;
}

// Half-width of the square window outside which a spot's light is dropped. A Gaussian at 7 sigma
// is down by exp(−24.5), a disc at 1.6 radii by exp(−43); the halo's reach covers any frame once
// Render clamps it.
double reachOf(const Spot& s)
{
    switch (s.profile) {
    case Profile::Gaussian:
        return 7 * std::max(s.sigmaX, s.sigmaY) + 2;
    case Profile::Airy:
        return 20 * s.sigmaX + 2;
    case Profile::Disc:
        return 1.6 * s.sigmaX + 2;
    case Profile::Halo:
        return 1e9;
    }
    return 0;
}

} // namespace

logic::IntensityGrid Render(const Scene& scene, std::mt19937& random)
{
    // Row-major, index y × width + x.
    std::vector<double> light(std::size_t(scene.width) * scene.height);
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x)
            light[std::size_t(y) * scene.width + x] = scene.background(x, y);
    for (const Spot& s : scene.spots) {
        const double reach = reachOf(s);
        // Clamped to the frame; a Gaussian of sigma 3 at x = 60.3 has reach 23, giving columns 37
        // to 84.
        const int x0 = std::max(0, int(s.x - reach)), x1 = std::min(scene.width - 1, int(s.x + reach) + 1);
        const int y0 = std::max(0, int(s.y - reach)), y1 = std::min(scene.height - 1, int(s.y + reach) + 1);
        // The exact pixel integral only handles an unrotated Gaussian; every other spot is
        // supersampled.
        const bool exact = s.profile == Profile::Gaussian && s.angle == 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double value = 0;
                if (exact) {
                    value = gaussianOverPixel(s, x, y);
                } else {
                    // Averages the profile at the 5 × 5 sub-pixel centres, from x − 0.4 to x + 0.4
                    // in steps of 0.2.
                    constexpr int kSub = 5;
                    for (int j = 0; j < kSub; ++j)
                        for (int i = 0; i < kSub; ++i)
                            value += profileAt(s, x - 0.5 + (i + 0.5) / kSub, y - 0.5 + (j + 0.5) / kSub);
                    value /= kSub * kSub;
                }
                light[std::size_t(y) * scene.width + x] += value;
            }
    }
    logic::IntensityGrid grid{scene.width, scene.height, {}, {}, 1};
    grid.values.resize(light.size());
    grid.saturated.resize(light.size());
    std::normal_distribution<double> gaussian(0, scene.noiseLevel);
    for (std::size_t i = 0; i < light.size(); ++i) {
        double value = light[i];
        // Poisson noise treats value / noiseLevel as a count and scales it back, so the variance
        // is noiseLevel × value: at noiseLevel 1 and value 100, the spread is 10 levels. Negative
        // light is raised to 0 first.
        if (scene.noise == Noise::Gaussian)
            value += gaussian(random);
        else if (scene.noise == Noise::Poisson)
            value = scene.noiseLevel *
                    double(std::poisson_distribution<int>(std::max(0.0, value) / scene.noiseLevel)(random));
        // Rounded as an 8-bit camera would, so saturated pixels read exactly kTop.
        value = std::clamp(std::round(value), 0.0, kTop);
        grid.values[i] = value;
        grid.saturated[i] = value >= kTop ? 1 : 0;
    }
    return grid;
}

// The Cramer-Rao bound on the centre's variance (per coordinate, the mean
// of x and y) for an isolated round Gaussian on a flat background with
// Gaussian noise (rounding adds 1/12 of a level squared): the inverse
// Fisher information over amplitude, centre, width and background.
double CramerRaoVariance(const Scene& scene)
{
    // Needs at least one spot; only the first is used.
    const Spot& s = scene.spots.front();
    // The noise's variance plus that of rounding, spread uniformly over one level.
    const double variance = scene.noiseLevel * scene.noiseLevel + 1.0 / 12;
    constexpr int kParameters = 5;
    // Uses the same pixel integral as Render, with one round width p[3] and a flat background
    // p[4].
    auto model = [&](const double* p, int x, int y) {
        Spot t = s;
        t.amplitude = p[0];
        t.x = p[1];
        t.y = p[2];
        t.sigmaX = t.sigmaY = p[3];
        return p[4] + gaussianOverPixel(t, x, y);
    };
    // The background's value does not change any derivative: the spot term ignores it and its own
    // derivative is 1. The figure 20 is only a point to differentiate at.
    const double p[kParameters] = {s.amplitude, s.x, s.y, s.sigmaX, 20};
    double fisher[kParameters][kParameters] = {};
    const double reach = reachOf(s);
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            double d[kParameters];
            // Outside the render window the spot's derivatives are taken as 0, while the
            // background's derivative is still counted at every pixel.
            const bool nearSpot = std::fabs(x - s.x) < reach && std::fabs(y - s.y) < reach;
            for (int k = 0; k < kParameters; ++k) {
                if (!nearSpot && k < 4) {
                    d[k] = 0;
                    continue;
                }
                double plus[kParameters], minus[kParameters];
                std::copy(p, p + kParameters, plus);
                std::copy(p, p + kParameters, minus);
                // A central difference with a step relative to the parameter: 0.015 for an
                // amplitude of 150, 1e-4 for anything at or below 1.
                const double h = 1e-4 * std::max(1.0, std::fabs(p[k]));
                plus[k] += h;
                minus[k] -= h;
                d[k] = (model(plus, x, y) - model(minus, x, y)) / (2 * h);
            }
            // Adds up JᵀJ / variance, which is the Fisher information for independent Gaussian
            // pixel noise.
            for (int a = 0; a < kParameters; ++a)
                for (int b = 0; b < kParameters; ++b)
                    fisher[a][b] += d[a] * d[b] / variance;
        }
    // Invert by Gauss-Jordan; the centre's entries are what is needed.
    double m[kParameters][2 * kParameters] = {};
    // Builds the augmented matrix [F | I]; Gauss-Jordan elimination leaves F⁻¹ in the right half.
    for (int a = 0; a < kParameters; ++a) {
        for (int b = 0; b < kParameters; ++b)
            m[a][b] = fisher[a][b];
        m[a][kParameters + a] = 1;
    }
    // Partial pivoting picks the row with the largest magnitude in column c, then normalises that
    // row and clears column c from every other row.
    for (int c = 0; c < kParameters; ++c) {
        int pivot = c;
        for (int r = c + 1; r < kParameters; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        std::swap(m[c], m[pivot]);
        const double d = m[c][c];
        for (double& v : m[c])
            v /= d;
        for (int r = 0; r < kParameters; ++r)
            if (r != c) {
                const double f = m[r][c];
                for (int k = 0; k < 2 * kParameters; ++k)
                    m[r][k] -= f * m[c][k];
            }
    }
    // The x and y centre variances, entries (1, 1) and (2, 2) of the inverse, averaged.
    return 0.5 * (m[1][kParameters + 1] + m[2][kParameters + 2]);
}

namespace {

std::uniform_real_distribution<double> unit(0, 1);

// A centre anywhere in a pixel around (x, y).
double around(double v, std::mt19937& r)
{
    // Uniform in [v − 0.5, v + 0.5).
    return v + unit(r) - 0.5;
}

// Where a press on the spot would land: within its width (at most 3 px).
void pressNear(const Spot& s, std::mt19937& r, int& sx, int& sy)
{
    // The press falls in a square of half-side sigma, held between 1 and 3 px: 1 at sigma 0.8, 3
    // at sigma 6. It is rounded to a whole pixel.
    const double reach = std::clamp(std::min(s.sigmaX, s.sigmaY), 1.0, 3.0);
    sx = int(std::lround(s.x + (2 * unit(r) - 1) * reach));
    sy = int(std::lround(s.y + (2 * unit(r) - 1) * reach));
}

Case isolated(double sigma, double amplitude, double noise, int trials = 100)
{
    // to_string gives six decimals, so substr(0, 3) turns 1.5 into "1.5"; this holds only for
    // widths below 10.
    return {"isolated sigma " + std::to_string(sigma).substr(0, 3) + " A " + std::to_string(int(amplitude)) +
                " noise " + std::to_string(int(noise)),
            Kind::Isolated,
            [=](std::mt19937& r, int& sx, int& sy) {
                Scene scene;
                Spot s;
                s.amplitude = amplitude;
                s.x = around(60, r);
                s.y = around(60, r);
                s.sigmaX = s.sigmaY = sigma;
                scene.spots = {s};
                scene.noiseLevel = noise;
                pressNear(s, r, sx, sy);
                return scene;
            },
            trials};
}

// A spot in the middle of a scene, shaped by `shape`.
Case hard(std::string name, std::function<void(Scene&, Spot&, std::mt19937&)> shape, int trials = 60,
          bool counted = true, bool bounded = true)
{
    // The shaped spot is put first, ahead of any neighbours that shape pushed, so it is the front
    // spot. The press is chosen after shape, at the spot's final place.
    return {std::move(name), Kind::Hard,
            [=](std::mt19937& r, int& sx, int& sy) {
                Scene scene;
                Spot s;
                s.x = around(60, r);
                s.y = around(60, r);
                shape(scene, s, r);
                scene.spots.insert(scene.spots.begin(), s);
                pressNear(s, r, sx, sy);
                return scene;
            },
            trials, counted, bounded};
}

Case empty(std::string name, std::function<void(Scene&)> shape)
{
    // Takes 200 trials. Press points are drawn over [0, width − 1) × [0, height − 1) until one
    // lies beyond kSpotSearchRadius + 3 sigmaX of every spot's centre.
    return {std::move(name), Kind::Empty,
            [=](std::mt19937& r, int& sx, int& sy) {
                Scene scene;
                shape(scene);
                // Anywhere no spot's centre lies within reach.
                auto free = [&] {
                    for (const Spot& s : scene.spots)
                        if (std::hypot(sx - s.x, sy - s.y) <= logic::kSpotSearchRadius + 3 * s.sigmaX)
                            return false;
                    return true;
                };
                do {
                    sx = int(unit(r) * (scene.width - 1));
                    sy = int(unit(r) * (scene.height - 1));
                } while (!free());
                return scene;
            },
            200};
}

// A saturated flat-topped disc of radius 8 at ten times kTop.
Spot zeroOrder(double x, double y)
{
    Spot z;
    z.profile = Profile::Disc;
    z.amplitude = 10 * kTop;
    z.x = x;
    z.y = y;
    z.sigmaX = z.sigmaY = 8;
    return z;
}


} // namespace

// Falls from 60 to 30 levels at 15 px and to 12 at 30 px.
Spot HaloAround(double x, double y)
{
    Spot h;
    h.profile = Profile::Halo;
    h.amplitude = 60;
    h.x = x;
    h.y = y;
    h.sigmaX = h.sigmaY = 15;
    return h;
}

std::vector<Case> SpotTable()
{
    std::vector<Case> cases;
    for (const double sigma : {0.8, 1.5, 3.0, 6.0})
        cases.push_back(isolated(sigma, 150, 2));
    cases.push_back(isolated(2.0, 40, 2));
    cases.push_back(isolated(3.0, 100, 5));

    // Builds a shape that sets a round width and an amplitude.
    auto round = [](double sigma, double amplitude) {
        return [=](Scene&, Spot& s, std::mt19937&) {
            s.sigmaX = s.sigmaY = sigma;
            s.amplitude = amplitude;
        };
    };
    cases.push_back(hard("Poisson noise sigma 2.5", [](Scene& scene, Spot& s, std::mt19937&) {
        s.sigmaX = s.sigmaY = 2.5;
        scene.noise = Noise::Poisson;
        // Sets one grey level per count, so the noise grows with the light.
        scene.noiseLevel = 1;
    }, 60, false));
    cases.push_back(hard("Airy core sigma 2", [](Scene&, Spot& s, std::mt19937&) {
        s.profile = Profile::Airy;
        s.sigmaX = s.sigmaY = 2;
    }, 60, false));
    cases.push_back(hard("Airy core sigma 4", [](Scene&, Spot& s, std::mt19937&) {
        s.profile = Profile::Airy;
        s.sigmaX = s.sigmaY = 4;
    }, 60, false));
    cases.push_back(hard("saturated 3x sigma 3", round(3, 3 * kTop)));
    cases.push_back(hard("saturated 20x sigma 3", round(3, 20 * kTop)));
    cases.push_back(hard("saturated 20x sigma 6", round(6, 20 * kTop)));
    // An angle in [0, π) covers every orientation of an ellipse.
    cases.push_back(hard("saturated ellipse 3:1 5x", [](Scene&, Spot& s, std::mt19937& r) {
        s.sigmaX = 6;
        s.sigmaY = 2;
        s.angle = unit(r) * M_PI;
        s.amplitude = 5 * kTop;
    }));
    cases.push_back(hard("ellipse 3:1 rotated", [](Scene&, Spot& s, std::mt19937& r) {
        s.sigmaX = 6;
        s.sigmaY = 2;
        s.angle = unit(r) * M_PI;
    }));
    cases.push_back(hard("ellipse 2:1", [](Scene&, Spot& s, std::mt19937&) {
        s.sigmaX = 2;
        s.sigmaY = 4;
    }));
    // The neighbour lies apart × 3 px away (9, 12 or 18 at sigma 3), in a random direction, at
    // twice the spot's amplitude.
    for (const double apart : {3.0, 4.0, 6.0})
        cases.push_back(hard("brighter neighbour at " + std::to_string(int(apart)) + " sigma",
                             [=](Scene& scene, Spot& s, std::mt19937& r) {
                                 s.sigmaX = s.sigmaY = 3;
                                 s.amplitude = 100;
                                 Spot n = s;
                                 const double a = unit(r) * 2 * M_PI;
                                 n.x += apart * 3 * std::cos(a);
                                 n.y += apart * 3 * std::sin(a);
                                 n.amplitude = 200;
                                 scene.spots.push_back(n);
                             }));
    // At 10 px on either side, which is 4 sigma at sigma 2.5.
    cases.push_back(hard("two equal neighbours at 4 sigma", [](Scene& scene, Spot& s, std::mt19937&) {
        s.sigmaX = s.sigmaY = 2.5;
        for (const double side : {-1.0, 1.0}) {
            Spot n = s;
            n.x += side * 10;
            scene.spots.push_back(n);
        }
    }));
    // A saturated zero order and its halo sit 20 or 30 px to the left and 0.3 px below, in a frame
    // widened to 161 px.
    for (const double distance : {20.0, 30.0})
        cases.push_back(hard("zero order with halo " + std::to_string(int(distance)) + " px away",
                             [=](Scene& scene, Spot& s, std::mt19937& r) {
                                 scene.width = scene.height = 161;
                                 s.x = around(80, r);
                                 s.y = around(80, r);
                                 s.sigmaX = s.sigmaY = 2.5;
                                 s.amplitude = 120;
                                 scene.spots.push_back(zeroOrder(s.x - distance, s.y + 0.3));
                                 scene.spots.push_back(HaloAround(s.x - distance, s.y + 0.3));
                             }));
    // The spot's 24 neighbours lie on a 16 px grid, skewed by 0.4 px per row and −0.3 px per
    // column, and all are saturated at five times kTop.
    cases.push_back(hard("tight saturated lattice", [](Scene& scene, Spot& s, std::mt19937&) {
        s.sigmaX = s.sigmaY = 3;
        s.amplitude = 5 * kTop;
        for (int j = -2; j <= 2; ++j)
            for (int i = -2; i <= 2; ++i)
                if (i != 0 || j != 0) {
                    Spot n = s;
                    n.x += 16 * i + 0.4 * j;
                    n.y += 16 * j - 0.3 * i;
                    scene.spots.push_back(n);
                }
    }));
    cases.push_back(hard("large sigma 12", [](Scene& scene, Spot& s, std::mt19937& r) {
        scene.width = scene.height = 161;
        s.x = around(80, r);
        s.y = around(80, r);
        s.sigmaX = s.sigmaY = 12;
    }, 40));
    cases.push_back(hard("large sigma 30", [](Scene& scene, Spot& s, std::mt19937& r) {
        scene.width = scene.height = 200;
        s.x = around(100, r);
        s.y = around(100, r);
        s.sigmaX = s.sigmaY = 30;
    }, 30));
    // Radius 25, so 50 px across, at five times kTop.
    cases.push_back(hard("saturated disc 50 px wide", [](Scene& scene, Spot& s, std::mt19937& r) {
        scene.width = scene.height = 161;
        s.x = around(80, r);
        s.y = around(80, r);
        s.profile = Profile::Disc;
        s.amplitude = 5 * kTop;
        s.sigmaX = s.sigmaY = 25;
    }, 30, false));
    cases.push_back(hard("saturated zero order with halo", [](Scene& scene, Spot& s, std::mt19937& r) {
        scene.width = scene.height = 161;
        // The zero order replaces the spot, and its radius is then widened to 14.
        s = zeroOrder(around(80, r), around(80, r));
        s.sigmaX = s.sigmaY = 14;
        scene.spots.push_back(HaloAround(s.x, s.y));
    }, 30, false));
    cases.push_back(hard("cut by the edge", [](Scene&, Spot& s, std::mt19937& r) {
        // Puts the centre 1.5–2.5 px from pixel 0's centre, under one sigma from the frame's edge.
        s.x = 1.5 + unit(r);
        s.sigmaX = s.sigmaY = 3;
    }));
    cases.push_back(hard("centre in the outer half of the first column", [](Scene&, Spot& s, std::mt19937& r) {
        // Pixel 0 spans [−0.5, 0.5), so the centre lies in its outer half.
        s.x = -0.5 + 0.5 * unit(r);
        s.sigmaX = s.sigmaY = 2;
    }));
    cases.push_back(hard("saturated near the edge", [](Scene&, Spot& s, std::mt19937& r) {
        s.x = 4 + unit(r);
        s.sigmaX = s.sigmaY = 3;
        s.amplitude = 5 * kTop;
    }));
    // Rises 0.6 levels per pixel across and 0.3 down.
    cases.push_back(hard("on a gradient", [](Scene& scene, Spot& s, std::mt19937&) {
        s.sigmaX = s.sigmaY = 2.5;
        scene.background = [](int x, int y) { return 10 + 0.6 * x + 0.3 * y; };
    }));
    cases.push_back(hard("on an uneven background", [](Scene& scene, Spot& s, std::mt19937&) {
        s.sigmaX = s.sigmaY = 4;
        scene.background = [](int x, int y) { return 45 + 30 * std::sin(x / 40.0 + 1) * std::cos(y / 35.0 - 0.5); };
    }));
    // Presses 15–20 px from a spot of random width 2–5, in a random direction.
    cases.push_back({"pressed 15-20 px from a spot", Kind::Hard,
                     [](std::mt19937& r, int& sx, int& sy) {
                         Scene scene;
                         Spot s;
                         s.x = around(60, r);
                         s.y = around(60, r);
                         s.sigmaX = s.sigmaY = 2 + 3 * unit(r);
                         scene.spots = {s};
                         const double a = unit(r) * 2 * M_PI, d = 15 + 5 * unit(r);
                         sx = int(std::lround(s.x + d * std::cos(a)));
                         sy = int(std::lround(s.y + d * std::sin(a)));
                         return scene;
                     },
                     60});

    cases.push_back(empty("flat, no noise", [](Scene& scene) { scene.noise = Noise::None; }));
    cases.push_back(empty("flat, noise 2", [](Scene&) {}));
    cases.push_back(empty("flat, noise 8", [](Scene& scene) { scene.noiseLevel = 8; }));
    // Most pixels round to 0 or 1, so nearly all structure is lost to quantisation.
    cases.push_back(empty("dark and quantised", [](Scene& scene) {
        scene.background = [](int, int) { return 0.3; };
        scene.noiseLevel = 0.5;
    }));
    cases.push_back(empty("gradient with noise", [](Scene& scene) {
        scene.background = [](int x, int y) { return 10 + 0.8 * x + 0.4 * y; };
    }));
    cases.push_back(empty("uneven with noise", [](Scene& scene) {
        scene.background = [](int x, int y) { return 45 + 30 * std::sin(x / 40.0 + 1) * std::cos(y / 35.0 - 0.5); };
    }));
    // A fine speckle of +-4 levels some 17 px across, as on the sample photo.
    auto speckle = [](int x, int y) { return 12 + 4 * std::sin(x * 0.37 + y * 0.11) * std::cos(y * 0.23); };
    // Speckle is no noise: it stays where it is from trial to trial, so
    // its pull on the centre is not held to 0.1 px, nor its coverage
    // counted; the stated uncertainty widens for it (checked below).
    cases.push_back(hard("on speckle", [=](Scene& scene, Spot& s, std::mt19937&) {
        s.sigmaX = s.sigmaY = 5;
        scene.background = speckle;
        scene.noiseLevel = 1;
    }, 60, false, false));
    cases.push_back(empty("speckle", [=](Scene& scene) {
        scene.background = speckle;
        scene.noiseLevel = 1;
    }));
    // A lone spot near a corner of a 200 px frame; the press is drawn beyond its reach.
    cases.push_back(empty("a spot beyond reach", [](Scene& scene) {
        scene.width = scene.height = 200;
        Spot s;
        s.x = 10.3;
        s.y = 12.6;
        scene.spots = {s};
    }));
    return cases;
}

} // namespace synthetic
