#include "logic/pair_spacing.h"

#include <array>
#include <cmath>

namespace logic {

PairEnd WholePixel(int x, int y)
{
    const double u = std::sqrt(1.0 / 12.0);
    return {double(x), double(y), u, u};
}

PairSpacing SpacingOfPair(const Calibration& c, const PairEnd& a, const PairEnd& b, bool fromZeroOrder)
{
    PairSpacing result;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double d = std::hypot(dx, dy);
    if (!(d > 0))
        return result;
    // The distance moves with each end's uncertainty along the line.
    const double cx = dx / d, cy = dy / d;
    const double uD2 = cx * cx * (a.uX * a.uX + b.uX * b.uX) + cy * cy * (a.uY * a.uY + b.uY * b.uY);
    const double lambda = c.wavelength, L = c.screenDistance;
    const double hypotenuse = std::hypot(d, L);
    const double smallAngle = lambda * L / d;
    const double exact = lambda * hypotenuse / d;
    const double relativeLambda2 = std::pow(c.uWavelength / lambda, 2);
    if (fromZeroOrder) {
        // ds/dd = -lambda L^2 / (d^2 sqrt(d^2 + L^2)), ds/dL = lambda L / (d sqrt(d^2 + L^2)).
        const double byD = lambda * L * L / (d * d * hypotenuse);
        const double byL = lambda * L / (d * hypotenuse);
        result.spacing = exact;
        result.uncertainty = std::sqrt(exact * exact * relativeLambda2 + byD * byD * uD2 +
                                       byL * byL * c.uScreenDistance * c.uScreenDistance);
        result.exact = true;
        return result;
    }
    // The model's error has one sign: added to the uncertainty, not in
    // quadrature, so that the interval still holds the truth.
    const double modelError = exact - smallAngle;
    result.spacing = smallAngle;
    result.uncertainty =
        smallAngle * std::sqrt(relativeLambda2 + std::pow(c.uScreenDistance / L, 2) + uD2 / (d * d)) + modelError;
    return result;
}

PairSpacing SpacingOfOrdersAbout(const Calibration& c, const PairEnd& a, const PairEnd& b, const PairEnd& zero)
{
    // The inputs: both ends, the zero order and L, each with its u.
    std::array<double, 7> at{a.x, a.y, b.x, b.y, zero.x, zero.y, c.screenDistance};
    const std::array<double, 7> u{a.uX, a.uY, b.uX, b.uY, zero.uX, zero.uY, c.uScreenDistance};
    const auto spacing = [&c](const std::array<double, 7>& v) {
        const auto direction = [&v](double x, double y, double n[2]) {
            const double dx = x - v[4], dy = y - v[5];
            const double r = std::sqrt(dx * dx + dy * dy + v[6] * v[6]);
            n[0] = dx / r;
            n[1] = dy / r;
        };
        double na[2], nb[2];
        direction(v[0], v[1], na);
        direction(v[2], v[3], nb);
        const double apart = std::hypot(nb[0] - na[0], nb[1] - na[1]);
        return apart > 0 ? c.wavelength / apart : 0.0;
    };
    PairSpacing result;
    const double s = spacing(at);
    if (!(s > 0))
        return result;
    // Each input's share by a central difference of a tenth of its u.
    double variance = std::pow(s * c.uWavelength / c.wavelength, 2);
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (!(u[i] > 0))
            continue;
        const double kept = at[i], step = u[i] / 10;
        at[i] = kept + step;
        const double up = spacing(at);
        at[i] = kept - step;
        const double down = spacing(at);
        at[i] = kept;
        variance += std::pow((up - down) / (2 * step) * u[i], 2);
    }
    result.spacing = s;
    result.uncertainty = std::sqrt(variance);
    result.exact = true;
    return result;
}

} // namespace logic
