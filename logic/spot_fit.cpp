#include "logic/spot_fit.h"

#include "logic/gaussian_fit.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

namespace logic {

namespace {

constexpr double kMinimumSignificance = 5; // amplitude over its uncertainty
constexpr double kSmallestSigma = 0.45;
constexpr double kLargestSigma = 40;
constexpr int kBackgroundReach = 40;       // pixels around a peak that give its background
constexpr double kBackgroundShare = 0.1;   // the background is this quantile of them
// Windows with more usable pixels than this are fitted on bins of them. A
// saturated spot's light lies in the thin ring around its top, which
// coarse bins would blur: it keeps more.
constexpr int kMaxSamples = 1000;
constexpr int kMaxSaturatedSamples = 1600;
constexpr int kMaxNeighbours = 4;
// Steps of the first fit (from the estimate) and of the second (from the
// first's result): a start that is no spot rarely settles in time, and
// costs no more than this.
constexpr int kFirstIterations = 30;
constexpr int kIterations = 60;
constexpr int kSaturatedIterations = 120;
constexpr int kCandidates = 4;             // peaks tried, nearest first
constexpr double kNeighbourReach = 40;     // how far beyond the window a neighbour's centre may lie
// Peaks are looked for this far from the start: the search radius, and
// room for the neighbours and the top of a large spot found there.
constexpr int kPeakReach = kSpotSearchRadius + 24;
// A neighbour over three times as broad as the spot, and at least this
// broad, is background (stray light) for the polynomial to take up.
constexpr double kBroadSigma = 3;
// The smoothing of the peak map adds this variance to a spot's, each axis.
constexpr double kSmoothingVariance = 0.5;
// A Gaussian's half-maximum region has second moments 0.3466 sigma^2
// (semi-axis sqrt(2 ln 2) sigma, a uniform ellipse's moment a^2 / 4).
constexpr double kHalfMaximumMoment = 0.34657359;
constexpr double kLn5 = 1.6094379124341003;

// What the peak map tells of a peak before any fit.
struct Shape {
    double x = 0, y = 0;
    double sxx = 1, sxy = 0, syy = 1; // the spot's covariance, px^2
    double amplitude = 0;
    double background = 0;
    int saturatedCount = 0;

    double sigmaMajor() const
    {
        const double mean = 0.5 * (sxx + syy);
        const double spread = std::hypot(0.5 * (sxx - syy), sxy);
        return std::sqrt(std::max(0.0, mean + spread));
    }
    GaussianSpot gaussian() const
    {
        const double det = sxx * syy - sxy * sxy;
        return {amplitude, x, y, syy / det, -sxy / det, sxx / det};
    }
};

struct Box {
    int left, top, right, bottom; // inclusive
    bool contains(double x, double y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    int area() const { return (right - left + 1) * (bottom - top + 1); }
};

Box clipped(const IntensityGrid& grid, double x0, double x1, double y0, double y1)
{
    return {std::max(0, int(std::floor(x0))), std::max(0, int(std::floor(y0))),
            std::min(grid.width - 1, int(std::ceil(x1))), std::min(grid.height - 1, int(std::ceil(y1)))};
}

double quantile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    const auto at = values.begin() + std::ptrdiff_t(share * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// The smoothed value at (x, y), from the map where it has one.
double smoothedAt(const IntensityGrid& grid, const PeakMap& map, int x, int y)
{
    return map.ownerAt(x, y) >= 0 ? map.smoothed[map.index(x, y)] : grid.at(x, y);
}

// The region of a peak's own pixels at or above `level`, connected to its
// top: count, centroid, second moments and saturated pixels.
struct Region {
    int count = 0, saturated = 0;
    double x = 0, y = 0, xx = 0, xy = 0, yy = 0;
};

Region floodRegion(const IntensityGrid& grid, const PeakMap& map, int peak, double level, int reach)
{
    Region region;
    const int topX = map.peaks[std::size_t(peak)].top % grid.width;
    const int topY = map.peaks[std::size_t(peak)].top / grid.width;
    // A peak's pixels lie within its map: the marks need no more room than
    // that (a photo's worth a thread would be most of the memory used).
    Box box = clipped(grid, topX - reach, topX + reach, topY - reach, topY + reach);
    box = {std::max(box.left, map.left), std::max(box.top, map.top), std::min(box.right, map.left + map.width - 1),
           std::min(box.bottom, map.top + map.height - 1)};
    const int w = box.right - box.left + 1;
    // Pixels seen are marked with this flood's number, so that the marks
    // need no clearing between floods.
    thread_local std::vector<std::uint32_t> seen;
    thread_local std::uint32_t flood = 0;
    if (seen.size() < std::size_t(box.area()) || ++flood == 0) {
        seen.assign(std::max(seen.size(), std::size_t(box.area())), 0);
        flood = 1;
    }
    std::deque<std::pair<int, int>> queue{{topX, topY}};
    seen[std::size_t((topY - box.top) * w + topX - box.left)] = flood;
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        ++region.count;
        if (grid.saturatedAt(grid.index(x, y)))
            ++region.saturated;
        sx += x;
        sy += y;
        sxx += double(x) * x;
        sxy += double(x) * y;
        syy += double(y) * y;
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& step : steps) {
            const int i = x + step[0], j = y + step[1];
            if (!box.contains(i, j))
                continue;
            std::uint32_t& mark = seen[std::size_t((j - box.top) * w + i - box.left)];
            if (mark == flood || map.ownerAt(i, j) != peak || map.smoothed[map.index(i, j)] < level)
                continue;
            mark = flood;
            queue.emplace_back(i, j);
        }
    }
    const double n = region.count;
    region.x = sx / n;
    region.y = sy / n;
    region.xx = sxx / n - region.x * region.x;
    region.xy = sxy / n - region.x * region.y;
    region.yy = syy / n - region.y * region.y;
    return region;
}

// Size, shape and height from the peak's region above half its height
// over the background; for a saturated top, from the width of the ring
// between the top and a fifth of its height, since the top hides the rest.
Shape estimateShape(const IntensityGrid& grid, const PeakMap& map, int peak)
{
    const Peak& top = map.peaks[std::size_t(peak)];
    const int topX = top.top % grid.width;
    const int topY = top.top / grid.width;
    std::vector<double> own;
    const Box near = clipped(grid, topX - kBackgroundReach, topX + kBackgroundReach, topY - kBackgroundReach,
                             topY + kBackgroundReach);
    // Its own pixels and those of no peak (below the map's floor).
    for (int y = near.top; y <= near.bottom; y += 2)
        for (int x = near.left; x <= near.right; x += 2)
            if (const int owner = map.ownerAt(x, y); owner == peak || owner < 0)
                own.push_back(smoothedAt(grid, map, x, y));
    Shape shape;
    shape.background = quantile(std::move(own), kBackgroundShare);
    const double rise = top.height - shape.background;
    const int reach = std::max(grid.width, grid.height);
    const Region half = floodRegion(grid, map, peak, shape.background + 0.5 * rise, reach);
    shape.x = half.x;
    shape.y = half.y;
    if (half.saturated > 0) {
        const Region fifth = floodRegion(grid, map, peak, shape.background + 0.2 * rise, reach);
        const double variance = std::max(0.36, (fifth.count - fifth.saturated) / M_PI / (2 * kLn5));
        const double det = std::max(1e-9, fifth.xx * fifth.yy - fifth.xy * fifth.xy);
        const double stretch = variance / std::sqrt(det);
        shape.sxx = std::max(0.36, fifth.xx * stretch);
        shape.syy = std::max(0.36, fifth.yy * stretch);
        shape.sxy = fifth.xy * stretch;
        shape.amplitude = rise * std::min(1000.0, std::exp(fifth.saturated / M_PI / (2 * variance)));
        shape.saturatedCount = fifth.saturated;
    } else {
        shape.sxx = std::max(0.36, half.xx / kHalfMaximumMoment - kSmoothingVariance);
        shape.syy = std::max(0.36, half.yy / kHalfMaximumMoment - kSmoothingVariance);
        shape.sxy = half.xy / kHalfMaximumMoment;
        // Smoothing lowered the top by about this much.
        shape.amplitude =
            rise * std::sqrt((shape.sxx + kSmoothingVariance) * (shape.syy + kSmoothingVariance) / (shape.sxx * shape.syy));
    }
    const double limit = 0.5 * std::sqrt(shape.sxx * shape.syy);
    shape.sxy = std::clamp(shape.sxy, -limit, limit);
    return shape;
}

// The window that holds a spot and its flanks down to the noise.
Box windowOf(const IntensityGrid& grid, const Shape& shape, double noise)
{
    double reach = 3;
    if (shape.saturatedCount > 0)
        reach = std::clamp(std::sqrt(2 * std::log(std::max(1.0, shape.amplitude / noise))), 3.0, 5.0);
    const double hx = reach * std::sqrt(shape.sxx) + 2;
    const double hy = reach * std::sqrt(shape.syy) + 2;
    return clipped(grid, shape.x - hx, shape.x + hx, shape.y - hy, shape.y + hy);
}

// The middle of a neighbour fitted with a spot: enough of it in the
// window to pin it down, little of what lies beyond.
Box coreOf(const IntensityGrid& grid, const Shape& shape)
{
    const double hx = 1.5 * std::sqrt(shape.sxx) + 1;
    const double hy = 1.5 * std::sqrt(shape.syy) + 1;
    return clipped(grid, shape.x - hx, shape.x + hx, shape.y - hy, shape.y + hy);
}

Box united(const Box& a, const Box& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Windows within a pixel of each other fit alike.
bool sameWindow(const Box& a, const Box& b)
{
    return std::abs(a.left - b.left) <= 1 && std::abs(a.right - b.right) <= 1 && std::abs(a.top - b.top) <= 1 &&
           std::abs(a.bottom - b.bottom) <= 1;
}

bool overlaps(const Box& a, const Box& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

Shape shapeOf(const GaussianSpot& spot, const Shape& estimate)
{
    Shape shape = estimate;
    const double det = spot.a * spot.c - spot.b * spot.b;
    shape.x = spot.x;
    shape.y = spot.y;
    shape.sxx = spot.c / det;
    shape.syy = spot.a / det;
    shape.sxy = -spot.b / det;
    shape.amplitude = spot.amplitude;
    return shape;
}

struct Plan {
    Box window;
    std::vector<Shape> jointShapes; // peaks fitted with the spot
    std::vector<int> keptOut;     // peaks whose pixels are left out
};

// Which peaks near the spot are fitted with it and which are kept out: a
// much broader unsaturated peak is background the polynomial takes up; a
// saturated one broader or far brighter than the spot (a zero order) is
// kept out; others, up to a few, are fitted with it.
Plan plan(const IntensityGrid& grid, const PeakMap& map, int peak, const Shape& spot, double noise)
{
    Plan result;
    result.window = windowOf(grid, spot, noise);
    const double sigma = spot.sigmaMajor();
    std::vector<std::pair<double, int>> nearest;
    for (int j = 0; j < int(map.peaks.size()); ++j)
        if (j != peak)
            nearest.emplace_back(std::hypot(map.peaks[std::size_t(j)].x - spot.x, map.peaks[std::size_t(j)].y - spot.y), j);
    std::sort(nearest.begin(), nearest.end());
    for (const auto& [distance, j] : nearest) {
        const Peak& other = map.peaks[std::size_t(j)];
        const double dx = std::max({0.0, result.window.left - other.x, other.x - result.window.right});
        const double dy = std::max({0.0, result.window.top - other.y, other.y - result.window.bottom});
        if (dx > kNeighbourReach || dy > kNeighbourReach)
            continue;
        const Shape shape = estimateShape(grid, map, j);
        const Box reach = windowOf(grid, shape, noise);
        if (!overlaps(reach, result.window))
            continue;
        const double otherSigma = shape.sigmaMajor();
        if (shape.saturatedCount == 0 && otherSigma > 3 * std::max(sigma, kBroadSigma))
            continue;
        const bool dominant =
            shape.saturatedCount > 0 && (otherSigma > 1.5 * sigma || shape.amplitude > 4 * spot.amplitude);
        if (dominant || int(result.jointShapes.size()) >= kMaxNeighbours) {
            result.keptOut.push_back(j);
            continue;
        }
        result.jointShapes.push_back(shape);
    }
    return result;
}

// How much correlated residuals (texture, a model that does not quite fit)
// widen the centre's uncertainty beyond what independent noise would give:
// each axis's neighbour correlation rho widens the variance by
// (1 + rho) / (1 - rho), as for a first-order autoregressive field. A
// correlation within the chance spread of independent noise counts as none.
double correlationWidening(const std::vector<std::pair<int, int>>& bins, const std::vector<double>& residuals)
{
    if (residuals.size() != bins.size() || bins.size() < 16)
        return 1;
    std::unordered_map<long long, std::size_t> at;
    auto key = [](int x, int y) { return (static_cast<long long>(y) << 32) ^ static_cast<long long>(x); };
    for (std::size_t i = 0; i < bins.size(); ++i)
        at[key(bins[i].first, bins[i].second)] = i;
    double variance = 0;
    for (const double r : residuals)
        variance += r * r;
    variance /= double(residuals.size());
    if (!(variance > 0))
        return 1;
    double widening = 1;
    for (const bool alongX : {true, false}) {
        double sum = 0;
        int pairs = 0;
        for (std::size_t i = 0; i < bins.size(); ++i) {
            const auto next = at.find(key(bins[i].first + (alongX ? 1 : 0), bins[i].second + (alongX ? 0 : 1)));
            if (next == at.end())
                continue;
            sum += residuals[i] * residuals[next->second];
            ++pairs;
        }
        if (pairs < 16)
            continue;
        double rho = sum / pairs / variance;
        if (rho < 2 / std::sqrt(double(pairs)))
            rho = 0;
        rho = std::min(rho, 0.9);
        widening *= (1 + rho) / (1 - rho);
    }
    return std::sqrt(widening);
}

GaussianFit fitWindow(const IntensityGrid& grid, const PeakMap& map, const Plan& plan, const Box& window,
                      const std::vector<GaussianSpot>& start, int iterations, bool saturated)
{
    if (window.right < window.left || window.bottom < window.top)
        return {};
    // A large window is fitted on bins of stride x stride pixels, each at
    // the centroid of its usable pixels with their mean: the light of every
    // pixel still counts. Saturated and kept-out pixels are not usable.
    auto usable = [&](int i, int j) {
        return !grid.saturatedAt(grid.index(i, j)) &&
               std::find(plan.keptOut.begin(), plan.keptOut.end(), map.ownerAt(i, j)) == plan.keptOut.end();
    };
    int usablePixels = 0;
    for (int j = window.top; j <= window.bottom; ++j)
        for (int i = window.left; i <= window.right; ++i)
            usablePixels += usable(i, j) ? 1 : 0;
    const int most = saturated ? kMaxSaturatedSamples : kMaxSamples;
    const int stride = std::max(1, int(std::ceil(std::sqrt(double(usablePixels) / most))));
    std::vector<FitSample> samples;
    std::vector<std::pair<int, int>> bins; // each sample's bin, for the residuals' correlation
    samples.reserve(std::size_t(window.area() / (stride * stride) + 1));
    for (int y = window.top; y + stride - 1 <= window.bottom; y += stride)
        for (int x = window.left; x + stride - 1 <= window.right; x += stride) {
            double sum = 0, sumX = 0, sumY = 0;
            int count = 0;
            for (int j = y; j < y + stride; ++j)
                for (int i = x; i < x + stride; ++i) {
                    if (!usable(i, j))
                        continue;
                    sum += grid.at(i, j);
                    sumX += i;
                    sumY += j;
                    ++count;
                }
            if (count > 0) {
                samples.push_back({sumX / count, sumY / count, sum / count});
                bins.emplace_back((x - window.left) / stride, (y - window.top) / stride);
            }
        }
    const int n = int(samples.size());
    const int order = n < 150 ? 1 : n < 400 ? 2 : 3;
    const double cx = 0.5 * (window.left + window.right);
    const double cy = 0.5 * (window.top + window.bottom);
    const double half = std::max(1.0, 0.5 * std::max(window.right - window.left, window.bottom - window.top));
    GaussianFit fit = FitGaussians(samples, cx, cy, half, start, order, iterations);
    const double widening = correlationWidening(bins, fit.residuals);
    fit.uX *= widening;
    fit.uY *= widening;
    return fit;
}

} // namespace

std::string_view RefusalText(SpotRefusal refusal)
{
    switch (refusal) {
    case SpotRefusal::None:
        return "";
    case SpotRefusal::NoPeak:
        return "no peak within 48 px";
    case SpotRefusal::TooFaint:
        return "too faint";
    case SpotRefusal::TooSmall:
        return "smaller than a pixel";
    case SpotRefusal::TooLarge:
        return "too large";
    case SpotRefusal::NotSettled:
        return "fit did not settle";
    }
    return "";
}

SpotSearch FitPeak(const IntensityGrid& grid, const PeakMap& map, int peak, double noise, double contrast)
{
    const Shape estimate = estimateShape(grid, map, peak);
    if (!(estimate.amplitude >= contrast * noise))
        return {std::nullopt, SpotRefusal::TooFaint};
    if (estimate.sigmaMajor() > kLargestSigma)
        return {std::nullopt, SpotRefusal::TooLarge};
    const Plan layout = plan(grid, map, peak, estimate, noise);

    // A spot on a brighter neighbour's flank owns only a small basin, which
    // tells little of its size and height: it starts as big as the nearest
    // spot fitted with it, as tall as the neighbours' light leaves over.
    Shape first = estimate;
    if (!layout.jointShapes.empty()) {
        const Shape& nearest = *std::min_element(
            layout.jointShapes.begin(), layout.jointShapes.end(), [&](const Shape& a, const Shape& b) {
                return std::hypot(a.x - estimate.x, a.y - estimate.y) < std::hypot(b.x - estimate.x, b.y - estimate.y);
            });
        if (estimate.sigmaMajor() < 0.5 * nearest.sigmaMajor()) {
            first.sxx = nearest.sxx;
            first.syy = nearest.syy;
            first.sxy = nearest.sxy;
            double others = nearest.background;
            for (const Shape& s : layout.jointShapes) {
                const GaussianSpot g = s.gaussian();
                const double dx = estimate.x - g.x, dy = estimate.y - g.y;
                others += g.amplitude * std::exp(-0.5 * (g.a * dx * dx + 2 * g.b * dx * dy + g.c * dy * dy));
            }
            first.amplitude = std::max(estimate.amplitude, map.peaks[std::size_t(peak)].height - others);
        }
    }
    const bool saturated = estimate.saturatedCount > 0;
    std::vector<GaussianSpot> start{first.gaussian()};
    Box window = layout.window;
    for (const Shape& s : layout.jointShapes) {
        start.push_back(s.gaussian());
        window = united(window, coreOf(grid, s));
    }
    GaussianFit fit = fitWindow(grid, map, layout, window, start, kFirstIterations, saturated);
    // A saturated top tells its height and width only roughly (a zero
    // order's steep edge least of all): it may take the longer walk.
    if (!fit.settled && saturated)
        fit = fitWindow(grid, map, layout, window, start, kSaturatedIterations, saturated);
    if (fit.settled) {
        // Once more on the window the fitted sizes call for.
        Box resized = windowOf(grid, shapeOf(fit.spots[0], estimate), noise);
        for (std::size_t k = 1; k < fit.spots.size(); ++k)
            resized = united(resized, coreOf(grid, shapeOf(fit.spots[k], layout.jointShapes[k - 1])));
        if (!sameWindow(resized, window)) {
            window = resized;
            const GaussianFit again = fitWindow(grid, map, layout, window, fit.spots, kIterations, saturated);
            fit = again.settled ? again : GaussianFit{};
        }
    }
    if (!fit.settled)
        return {std::nullopt, estimate.sigmaMajor() < 1 ? SpotRefusal::TooSmall : SpotRefusal::NotSettled};

    const GaussianSpot& spot = fit.spots[0];
    const Shape fitted = shapeOf(spot, estimate);
    const double mean = 0.5 * (fitted.sxx + fitted.syy);
    const double spread = std::hypot(0.5 * (fitted.sxx - fitted.syy), fitted.sxy);
    const double sigmaMajor = std::sqrt(mean + spread);
    const double sigmaMinor = std::sqrt(std::max(0.0, mean - spread));
    // A spot cut by the grid's edge may have its centre just beyond it.
    const double beyond = std::max(1.0, sigmaMinor);
    const bool inWindow = spot.x >= window.left - beyond && spot.x <= window.right + beyond &&
                          spot.y >= window.top - beyond && spot.y <= window.bottom + beyond;
    const double moved = std::hypot(spot.x - estimate.x, spot.y - estimate.y);
    if (!inWindow || moved > std::max(3.0, 2 * estimate.sigmaMajor()))
        return {std::nullopt, SpotRefusal::NotSettled};
    if (sigmaMajor > kLargestSigma)
        return {std::nullopt, SpotRefusal::TooLarge};
    if (spot.amplitude < contrast * noise || spot.amplitude < kMinimumSignificance * fit.uAmplitude)
        return {std::nullopt, SpotRefusal::TooFaint};
    if (sigmaMinor < kSmallestSigma)
        return {std::nullopt, SpotRefusal::TooSmall};

    SpotCentre centre;
    centre.x = spot.x;
    centre.y = spot.y;
    centre.uX = fit.uX;
    centre.uY = fit.uY;
    centre.sigmaMajor = sigmaMajor;
    centre.sigmaMinor = sigmaMinor;
    centre.amplitude = spot.amplitude;
    centre.uAmplitude = fit.uAmplitude;
    centre.background = fit.background;
    centre.neighbours = int(fit.spots.size()) - 1;
    for (int y = window.top; y <= window.bottom; ++y)
        for (int x = window.left; x <= window.right; ++x)
            if (grid.saturatedAt(grid.index(x, y)) && map.ownerAt(x, y) == peak)
                ++centre.saturatedPixels;
    return {centre, SpotRefusal::None};
}

SpotSearch FitSpot(const IntensityGrid& grid, int startX, int startY)
{
    if (grid.width < 3 || grid.height < 3 || startX < 0 || startY < 0 || startX >= grid.width ||
        startY >= grid.height || grid.values.size() != std::size_t(grid.width) * grid.height)
        return {std::nullopt, SpotRefusal::NoPeak};
    const double noise = NoiseLevel(grid);
    const PeakMap map = FindPeaksNear(grid, kPeakProminence * noise, BackgroundFloor(grid, noise), startX, startY,
                                      kPeakReach);

    std::vector<std::pair<double, int>> near;
    for (int i = 0; i < int(map.peaks.size()); ++i) {
        const double distance = std::hypot(map.peaks[std::size_t(i)].x - startX, map.peaks[std::size_t(i)].y - startY);
        if (distance <= kSpotSearchRadius + 2)
            near.emplace_back(distance, i);
    }
    std::sort(near.begin(), near.end());
    SpotRefusal refusal = SpotRefusal::NoPeak;
    bool refused = false;
    for (std::size_t k = 0; k < near.size() && k < std::size_t(kCandidates); ++k) {
        SpotSearch found = FitPeak(grid, map, near[k].second, noise);
        if (found.spot && std::hypot(found.spot->x - startX, found.spot->y - startY) > kSpotSearchRadius)
            found = {std::nullopt, SpotRefusal::NoPeak};
        if (found.spot)
            return found;
        if (!refused) {
            refusal = found.refusal;
            refused = true;
        }
        // Past a nearer spot whose fit failed lies a further one: taking
        // that would give the wrong spot. Only noise and lone pixels are
        // passed over.
        if (found.refusal != SpotRefusal::TooFaint && found.refusal != SpotRefusal::TooSmall)
            break;
    }
    return {std::nullopt, refusal};
}

} // namespace logic
