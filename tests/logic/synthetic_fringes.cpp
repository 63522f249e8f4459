/*
 * Renders a fringe photo from a FringePlan and gives a segment across its fringes. RenderFringes
 * jitters the centre by up to 1.5 px each way. For each pixel it averages a slit pattern over 2 x
 * 2 sub-points, applies the beam's height profile and speckle, and adds background and gradient.
 * It then covers the hair's band, adds Gaussian noise, rounds, clips and flags the pixels at the
 * top. Random draws come from one generator in a fixed order (centre, speckle, then pixel noise),
 * so a seed reproduces the photo.
 */
#include "synthetic_fringes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace synthetic {

namespace {

constexpr double kPi = 3.14159265358979323846;

double sinc(double t)
{
    // Below 1e-9 the quotient would be 0/0 or imprecise, so the limit 1 is returned instead.
    return std::abs(t) < 1e-9 ? 1 : std::sin(t) / t;
}

// Gaussian noise blurred to grains of a few pixels, of deviation 1.
std::vector<double> speckleField(int width, int height, std::mt19937& random)
{
    std::normal_distribution<double> normal(0, 1);
    std::vector<double> a(static_cast<std::size_t>(width) * height), b(a.size());
    for (double& v : a)
        v = normal(random);
    // Two passes of a 3 x 3 mean. At the edges only neighbours inside the grid are averaged, so n
    // falls to 4 in a corner.
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double sum = 0;
                int n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = x + dx, yy = y + dy;
                        if (xx >= 0 && yy >= 0 && xx < width && yy < height) {
                            sum += a[static_cast<std::size_t>(yy) * width + xx];
                            ++n;
                        }
                    }
                b[static_cast<std::size_t>(y) * width + x] = sum / n;
            }
        // The blurred field becomes the next pass's input, and after the two swaps the result is
        // back in a.
        std::swap(a, b);
    }
    double squares = 0;
    for (double v : a)
        squares += v * v;
    // Dividing by the root mean square gives deviation 1 without subtracting the mean.
    const double deviation = std::sqrt(squares / a.size());
    for (double& v : a)
        v /= deviation;
    return a;
}

} // namespace

FringePhoto RenderFringes(const FringePlan& plan, std::mt19937& random)
{
    FringePhoto photo;
    const double angle = plan.rotation * kPi / 180;
    photo.normalX = std::cos(angle);
    photo.normalY = std::sin(angle);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    photo.centreX = (plan.width - 1) / 2.0 + 3 * jitter(random);
    photo.centreY = (plan.height - 1) / 2.0 + 3 * jitter(random);
    // 16-bit photos scale every level of 255 by 65535 / 255 = 257, noise included.
    const double top = plan.sixteenBit ? 65535 : 255;
    const double scale = top / 255;
    std::vector<double> speckle;
    if (plan.speckle > 0)
        speckle = speckleField(plan.width, plan.height, random);
    std::normal_distribution<double> normal(0, plan.noise * scale);
    logic::IntensityGrid& grid = photo.grid;
    grid.width = plan.width;
    grid.height = plan.height;
    grid.levelStep = 1;
    grid.values.resize(static_cast<std::size_t>(plan.width) * plan.height);
    grid.saturated.resize(grid.values.size());
    // Phases per unit of alpha, the sine of the angle from the beam. A single slit gives sinc^2(ka
    // alpha), and two slits multiply that by cos^2(kd alpha).
    const double ka = kPi * plan.slitWidth / plan.wavelength, kd = kPi * plan.separation / plan.wavelength;
    const double L2 = plan.screen * plan.screen;
    const double tiltCos = std::cos(plan.screenTilt * kPi / 180), tiltSin = std::sin(plan.screenTilt * kPi / 180);
    // Light integrated over each pixel: 2 x 2 points.
    constexpr int kSub = 2;
    for (int y = 0; y < plan.height; ++y)
        for (int x = 0; x < plan.width; ++x) {
            double light = 0;
            double along = 0;
            for (int j = 0; j < kSub; ++j)
                for (int i = 0; i < kSub; ++i) {
                    // With kSub = 2 the sub-points sit 0.25 px either side of the pixel's centre
                    // in x and y.
                    const double px = x + (i + 0.5) / kSub - 0.5 - photo.centreX;
                    const double py = y + (j + 0.5) / kSub - 0.5 - photo.centreY;
                    const double u = px * photo.normalX + py * photo.normalY;
                    const double v = -px * photo.normalY + py * photo.normalX;
                    // On a screen turned by tau about the fringes, the point u
                    // along it is u cos tau across the beam and L + u sin tau along it.
                    const double alpha = u * tiltCos / std::sqrt(u * u + v * v + L2 + 2 * u * plan.screen * tiltSin);
                    const double s = sinc(ka * alpha);
                    double value = s * s;
                    if (plan.separation > 0)
                        value *= std::cos(kd * alpha) * std::cos(kd * alpha);
                    light += value;
                    along = v;
                }
            light /= kSub * kSub;
            // The beam's height profile uses the along-fringe coordinate v kept from the sub-point
            // loop.
            if (plan.beamHeight > 0)
                light *= std::exp(-along * along / (2 * plan.beamHeight * plan.beamHeight));
            const std::size_t k = static_cast<std::size_t>(y) * plan.width + x;
            double value = plan.amplitude * light;
            if (!speckle.empty())
                value *= std::max(0.0, 1 + plan.speckle * speckle[k]);
            // The gradient is zero at the middle column, so it tilts the background without
            // changing its mean.
            value = scale * (value + plan.background + plan.gradient * (x - plan.width / 2.0));
            if (plan.hair) {
                const double dx = x - photo.centreX, dy = y - photo.centreY;
                const double u = dx * photo.normalX + dy * photo.normalY;
                // Pixels whose centre lies within 3 px of the centre line, measured along the
                // normal, get 50 times top, so they clip to top even after noise.
                if (std::abs(u) < 3)
                    value = 50 * top; // the beam that passes the hair
            }
            value = std::clamp(std::round(value + normal(random)), 0.0, top);
            grid.values[k] = static_cast<float>(value);
            // Flags every pixel at top, including those that reach it only through noise.
            grid.saturated[k] = value >= top ? 1 : 0;
        }
    return photo;
}

Segment AcrossFringes(const FringePhoto& photo, double half)
{
    // The endpoints are the centre minus and plus half times the unit normal, so the segment is 2
    // * half long.
    return {photo.centreX - half * photo.normalX, photo.centreY - half * photo.normalY,
            photo.centreX + half * photo.normalX, photo.centreY + half * photo.normalY};
}

} // namespace synthetic
