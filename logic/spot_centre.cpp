#include "spot_centre.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace logic {

namespace {

// The fitted model: amplitude, centre x and y, sigma, then the background
// as a cubic surface about the window centre: its level, slopes, and the
// terms of second and third order, which take up stray light and
// vignetting that a plane would leave to pull the centre.
enum Parameter {
    kAmplitude, kCentreX, kCentreY, kSigma,
    kLevel, kSlopeX, kSlopeY, kCurveXX, kCurveXY, kCurveYY,
    kCubicXXX, kCubicXXY, kCubicXYY, kCubicYYY,
    kParameterCount
};
using Vector = std::array<double, kParameterCount>;
using Matrix = std::array<Vector, kParameterCount>;

// A spot must stand this many noise deviations above its background.
constexpr double kMinimumContrast = 6.0;
constexpr int kMinimumWindow = 4;
constexpr int kRefinements = 2;
constexpr int kMaxIterations = 100;

struct Window {
    int left, top, right, bottom; // inclusive
    double centreX() const { return 0.5 * (left + right); }
    double centreY() const { return 0.5 * (top + bottom); }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The pixel noise's standard deviation, from the differences of horizontal
// neighbours: a smooth background cancels out of them, and the median
// ignores the few large ones across a spot's flanks.
double noiseLevel(const IntensityGrid& grid)
{
    std::vector<double> differences;
    differences.reserve(static_cast<std::size_t>(grid.width) * grid.height);
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x + 1 < grid.width; ++x)
            differences.push_back(std::fabs(grid.at(x + 1, y) - grid.at(x, y)));
    return median(std::move(differences)) * 1.4826 / std::sqrt(2.0);
}

// The mean of the 3 x 3 pixels around (x, y) that lie in the grid.
double smoothedAt(const IntensityGrid& grid, int x, int y)
{
    double sum = 0;
    int count = 0;
    for (int j = std::max(0, y - 1); j <= std::min(grid.height - 1, y + 1); ++j)
        for (int i = std::max(0, x - 1); i <= std::min(grid.width - 1, x + 1); ++i) {
            sum += grid.at(i, j);
            ++count;
        }
    return sum / count;
}

// From the start, uphill on the smoothed intensities to a local maximum.
void climbToPeak(const IntensityGrid& grid, int& x, int& y)
{
    for (int step = 0; step < grid.width * grid.height; ++step) {
        int bestX = x;
        int bestY = y;
        double best = smoothedAt(grid, x, y);
        for (int j = std::max(0, y - 1); j <= std::min(grid.height - 1, y + 1); ++j)
            for (int i = std::max(0, x - 1); i <= std::min(grid.width - 1, x + 1); ++i)
                if (const double value = smoothedAt(grid, i, j); value > best) {
                    best = value;
                    bestX = i;
                    bestY = j;
                }
        if (bestX == x && bestY == y)
            return;
        x = bestX;
        y = bestY;
    }
}

Window windowAround(const IntensityGrid& grid, int x, int y, int radius)
{
    return {std::max(0, x - radius), std::max(0, y - radius), std::min(grid.width - 1, x + radius),
            std::min(grid.height - 1, y + radius)};
}

// The median of the window's outermost pixels: the background under a
// spot that the window holds whole.
double borderLevel(const IntensityGrid& grid, const Window& w)
{
    std::vector<double> border;
    for (int x = w.left; x <= w.right; ++x) {
        border.push_back(grid.at(x, w.top));
        border.push_back(grid.at(x, w.bottom));
    }
    for (int y = w.top + 1; y < w.bottom; ++y) {
        border.push_back(grid.at(w.left, y));
        border.push_back(grid.at(w.right, y));
    }
    return median(std::move(border));
}

// The spot's sigma from its half-maximum width, walking out from the peak
// in eight directions on the smoothed intensities.
double sigmaFromHalfWidth(const IntensityGrid& grid, int x, int y, double background)
{
    const double half = background + 0.5 * (smoothedAt(grid, x, y) - background);
    double total = 0;
    int directions = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            int steps = 0;
            int i = x;
            int j = y;
            while (steps < kSpotSearchRadius && i + dx >= 0 && i + dx < grid.width && j + dy >= 0 &&
                   j + dy < grid.height && smoothedAt(grid, i + dx, j + dy) >= half) {
                i += dx;
                j += dy;
                ++steps;
            }
            total += (steps + 0.5) * std::hypot(dx, dy);
            ++directions;
        }
    // Half width at half maximum = sigma * sqrt(2 ln 2).
    return std::clamp(total / directions / 1.17741, 0.5, kSpotSearchRadius / 3.0);
}

// Solves a x = b by elimination with partial pivoting; false if singular.
bool solve(Matrix a, Vector b, Vector& x)
{
    for (int column = 0; column < kParameterCount; ++column) {
        int pivot = column;
        for (int row = column + 1; row < kParameterCount; ++row)
            if (std::fabs(a[row][column]) > std::fabs(a[pivot][column]))
                pivot = row;
        if (std::fabs(a[pivot][column]) < 1e-300)
            return false;
        std::swap(a[pivot], a[column]);
        std::swap(b[pivot], b[column]);
        for (int row = column + 1; row < kParameterCount; ++row) {
            const double factor = a[row][column] / a[column][column];
            for (int k = column; k < kParameterCount; ++k)
                a[row][k] -= factor * a[column][k];
            b[row] -= factor * b[column];
        }
    }
    for (int row = kParameterCount - 1; row >= 0; --row) {
        double sum = b[row];
        for (int k = row + 1; k < kParameterCount; ++k)
            sum -= a[row][k] * x[k];
        x[row] = sum / a[row][row];
    }
    return true;
}

// The sum of squared residuals of the model over the window, and with
// `normal` and `gradient` the Gauss-Newton normal equations.
double residuals(const IntensityGrid& grid, const Window& w, const Vector& p, Matrix* normal, Vector* gradient)
{
    if (normal != nullptr) {
        *normal = {};
        *gradient = {};
    }
    const double twoSigmaSquared = 2 * p[kSigma] * p[kSigma];
    double cost = 0;
    for (int y = w.top; y <= w.bottom; ++y)
        for (int x = w.left; x <= w.right; ++x) {
            const double dx = x - p[kCentreX];
            const double dy = y - p[kCentreY];
            const double r2 = dx * dx + dy * dy;
            const double g = std::exp(-r2 / twoSigmaSquared);
            const double bx = x - w.centreX();
            const double by = y - w.centreY();
            const double model = p[kAmplitude] * g + p[kLevel] + p[kSlopeX] * bx + p[kSlopeY] * by +
                                 p[kCurveXX] * bx * bx + p[kCurveXY] * bx * by + p[kCurveYY] * by * by +
                                 p[kCubicXXX] * bx * bx * bx + p[kCubicXXY] * bx * bx * by +
                                 p[kCubicXYY] * bx * by * by + p[kCubicYYY] * by * by * by;
            const double r = model - grid.at(x, y);
            cost += r * r;
            if (normal == nullptr)
                continue;
            const double ag = p[kAmplitude] * g;
            const double s2 = p[kSigma] * p[kSigma];
            const Vector j = {g,   ag * dx / s2, ag * dy / s2, ag * r2 / (s2 * p[kSigma]),
                              1.0, bx,           by,           bx * bx,
                              bx * by,           by * by,      bx * bx * bx, bx * bx * by,
                              bx * by * by,      by * by * by};
            for (int a = 0; a < kParameterCount; ++a) {
                (*gradient)[a] += j[a] * r;
                for (int b = a; b < kParameterCount; ++b)
                    (*normal)[a][b] += j[a] * j[b];
            }
        }
    if (normal != nullptr)
        for (int a = 0; a < kParameterCount; ++a)
            for (int b = 0; b < a; ++b)
                (*normal)[a][b] = (*normal)[b][a];
    return cost;
}

// Levenberg-Marquardt from `p`; false if the fit does not converge to a
// usable spot.
bool fit(const IntensityGrid& grid, const Window& w, Vector& p)
{
    Matrix normal;
    Vector gradient;
    double cost = residuals(grid, w, p, &normal, &gradient);
    double lambda = 1e-3;
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        Matrix damped = normal;
        for (int a = 0; a < kParameterCount; ++a)
            damped[a][a] *= 1 + lambda;
        Vector minusGradient;
        for (int a = 0; a < kParameterCount; ++a)
            minusGradient[a] = -gradient[a];
        Vector step{};
        if (!solve(damped, minusGradient, step))
            return false;
        Vector trial = p;
        for (int a = 0; a < kParameterCount; ++a)
            trial[a] += step[a];
        const double trialCost = trial[kSigma] > 0.1 ? residuals(grid, w, trial, nullptr, nullptr) : INFINITY;
        if (trialCost < cost) {
            const bool converged = cost - trialCost <= 1e-12 * cost;
            p = trial;
            cost = residuals(grid, w, p, &normal, &gradient);
            lambda = std::max(lambda / 10, 1e-9);
            if (converged)
                break;
        } else {
            lambda *= 10;
            if (lambda > 1e9)
                break;
        }
    }
    return std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

std::optional<SpotCentre> FindSpotCentre(const IntensityGrid& grid, int startX, int startY)
{
    if (grid.width < 3 || grid.height < 3 || startX < 0 || startY < 0 || startX >= grid.width ||
        startY >= grid.height)
        return std::nullopt;
    const double noise = noiseLevel(grid);

    int peakX = startX;
    int peakY = startY;
    climbToPeak(grid, peakX, peakY);
    const Window wide = windowAround(grid, peakX, peakY, kSpotSearchRadius);
    const double sigma = sigmaFromHalfWidth(grid, peakX, peakY, borderLevel(grid, wide));

    double centreX = peakX;
    double centreY = peakY;
    double width = sigma;
    Vector p{};
    for (int round = 0; round < kRefinements; ++round) {
        const int radius = std::clamp(int(std::ceil(3 * width)) + 2, kMinimumWindow, kSpotSearchRadius);
        const Window w = windowAround(grid, int(std::lround(centreX)), int(std::lround(centreY)), radius);
        const double level = borderLevel(grid, w);
        p = {smoothedAt(grid, int(std::lround(centreX)), int(std::lround(centreY))) - level,
             centreX, centreY, width, level, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        if (!fit(grid, w, p))
            return std::nullopt;
        p[kSigma] = std::fabs(p[kSigma]);
        const bool insideWindow = p[kCentreX] >= w.left && p[kCentreX] <= w.right && p[kCentreY] >= w.top &&
                                  p[kCentreY] <= w.bottom;
        if (!insideWindow || p[kSigma] > kSpotSearchRadius / 2.0 || p[kAmplitude] <= 0)
            return std::nullopt;
        centreX = p[kCentreX];
        centreY = p[kCentreY];
        width = p[kSigma];
    }
    // A bump that does not stand out of the noise is no spot; neither is a
    // fit whose centre wandered beyond where the finder may look.
    if (p[kAmplitude] < kMinimumContrast * noise || p[kAmplitude] < 1e-9 ||
        std::hypot(centreX - startX, centreY - startY) > kSpotSearchRadius)
        return std::nullopt;
    return SpotCentre{centreX, centreY, width, p[kAmplitude]};
}

} // namespace logic
