#include "logic/pair_spacing.h"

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

} // namespace logic
