#include "logic/lattice_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace logic {

namespace {

constexpr int kNearest = 12;           // spots nearest the zero order that give candidate vectors
constexpr int kCandidates = 14;        // shortest candidate vectors tried
constexpr double kShortest = 3;        // px: shorter vectors are one spot seen twice
constexpr double kMinimumSine = 0.3;   // two lattice directions at least some 17 degrees apart
constexpr int kRefinements = 4;
constexpr double kOutlierScale = 5;    // robust deviations beyond which a spot is left out
constexpr double kSmallestTolerance = 1; // px
// How far off its lattice point a spot may lie while the lattice is
// sought, as a share of the lattice vector: the orders lie on a lattice
// in direction cosines exactly, so only the centres' errors and a screen
// not quite perpendicular move them.
constexpr double kTolerance = 0.03;

struct Vec {
    double x = 0, y = 0;
};
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double norm(Vec a) { return std::hypot(a.x, a.y); }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }

struct Orders {
    std::vector<int> m, n;
    std::vector<bool> used;
    int count = 0;
};

// Which spots lie on the lattice z + m a1 + n a2 within `tolerance` (one
// spot per order: the nearest), and their orders.
Orders assign(const std::vector<LatticePoint>& points, Vec z, Vec a1, Vec a2, int dimensions, double tolerance)
{
    Orders o;
    const std::size_t count = points.size();
    o.m.assign(count, 0);
    o.n.assign(count, 0);
    o.used.assign(count, false);
    std::map<std::pair<int, int>, std::pair<double, std::size_t>> best;
    const double det = cross(a1, a2);
    for (std::size_t i = 0; i < count; ++i) {
        const Vec v{points[i].x - z.x, points[i].y - z.y};
        double m, n = 0;
        if (dimensions == 1) {
            m = std::round(dot(v, a1) / dot(a1, a1));
        } else {
            m = std::round(cross(v, a2) / det);
            n = std::round(cross(a1, v) / det);
        }
        const Vec off{v.x - m * a1.x - n * a2.x, v.y - m * a1.y - n * a2.y};
        const double miss = norm(off);
        if (miss > tolerance || std::fabs(m) > 1e6 || std::fabs(n) > 1e6)
            continue;
        const auto key = std::make_pair(int(m), int(n));
        auto it = best.find(key);
        if (it == best.end() || miss < it->second.first)
            best[key] = {miss, i};
    }
    for (const auto& [key, entry] : best) {
        o.m[entry.second] = key.first;
        o.n[entry.second] = key.second;
        o.used[entry.second] = true;
        ++o.count;
    }
    return o;
}

// Weighted least squares of value = c0 + c1 m + c2 n (terms as asked):
// the coefficients and their covariance.
struct Linear {
    std::array<double, 3> c{};
    std::array<std::array<double, 3>, 3> covariance{};
    double chiSquare = 0;
    bool ok = false;
};

Linear fitLinear(const std::vector<std::array<double, 3>>& terms, const std::vector<double>& values,
                 const std::vector<double>& weights, int k)
{
    Linear result;
    std::array<std::array<double, 3>, 3> a{};
    std::array<double, 3> b{};
    for (std::size_t i = 0; i < values.size(); ++i)
        for (int r = 0; r < k; ++r) {
            b[std::size_t(r)] += weights[i] * terms[i][std::size_t(r)] * values[i];
            for (int c = 0; c < k; ++c)
                a[std::size_t(r)][std::size_t(c)] += weights[i] * terms[i][std::size_t(r)] * terms[i][std::size_t(c)];
        }
    // Gauss-Jordan inverse of the k x k normal matrix.
    std::array<std::array<double, 6>, 3> m{};
    for (int r = 0; r < k; ++r) {
        for (int c = 0; c < k; ++c)
            m[std::size_t(r)][std::size_t(c)] = a[std::size_t(r)][std::size_t(c)];
        m[std::size_t(r)][std::size_t(k + r)] = 1;
    }
    for (int c = 0; c < k; ++c) {
        int pivot = c;
        for (int r = c + 1; r < k; ++r)
            if (std::fabs(m[std::size_t(r)][std::size_t(c)]) > std::fabs(m[std::size_t(pivot)][std::size_t(c)]))
                pivot = r;
        if (!(std::fabs(m[std::size_t(pivot)][std::size_t(c)]) > 1e-300))
            return result;
        std::swap(m[std::size_t(c)], m[std::size_t(pivot)]);
        const double d = m[std::size_t(c)][std::size_t(c)];
        for (double& v : m[std::size_t(c)])
            v /= d;
        for (int r = 0; r < k; ++r)
            if (r != c) {
                const double f = m[std::size_t(r)][std::size_t(c)];
                for (int j = 0; j < 2 * k; ++j)
                    m[std::size_t(r)][std::size_t(j)] -= f * m[std::size_t(c)][std::size_t(j)];
            }
    }
    for (int r = 0; r < k; ++r) {
        for (int c = 0; c < k; ++c)
            result.covariance[std::size_t(r)][std::size_t(c)] = m[std::size_t(r)][std::size_t(k + c)];
        for (int c = 0; c < k; ++c)
            result.c[std::size_t(r)] += result.covariance[std::size_t(r)][std::size_t(c)] * b[std::size_t(c)];
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        double model = 0;
        for (int r = 0; r < k; ++r)
            model += result.c[std::size_t(r)] * terms[i][std::size_t(r)];
        result.chiSquare += weights[i] * (values[i] - model) * (values[i] - model);
    }
    result.ok = std::all_of(result.c.begin(), result.c.end(), [](double v) { return std::isfinite(v); });
    return result;
}

double weightOf(double u)
{
    return 1 / std::max(u * u, 1e-8);
}

// The weighted straight fit of the used spots' x and y on (1, m, n), the
// first k terms; not ok with fewer spots than k + 1.
struct OrderFit {
    Linear x, y;
    int count = 0;
    bool ok() const { return x.ok && y.ok; }
};

OrderFit fitOnOrders(const std::vector<LatticePoint>& points, const Orders& orders, int k)
{
    std::vector<std::array<double, 3>> terms;
    std::vector<double> xs, ys, wx, wy;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (orders.used[i]) {
            terms.push_back({1, double(orders.m[i]), double(orders.n[i])});
            xs.push_back(points[i].x);
            ys.push_back(points[i].y);
            wx.push_back(weightOf(points[i].uX));
            wy.push_back(weightOf(points[i].uY));
        }
    OrderFit fit;
    fit.count = int(xs.size());
    if (fit.count < k + 1)
        return fit;
    fit.x = fitLinear(terms, xs, wx, k);
    fit.y = fitLinear(terms, ys, wy, k);
    return fit;
}

// Spacings and angle from g1, g2 (direction cosines per order) and lambda.
std::array<double, 3> spacingsOf(Vec g1, Vec g2, double wavelength, int dimensions)
{
    if (dimensions == 1)
        return {wavelength / norm(g1), 0, 0};
    // Real-space lattice directions: the columns of (B^T)^-1, B = g / lambda.
    const double det = cross(g1, g2);
    const Vec r1{g2.y / det, -g2.x / det};
    const Vec r2{-g1.y / det, g1.x / det};
    const double angle = std::acos(std::clamp(dot(r1, r2) / (norm(r1) * norm(r2)), -1.0, 1.0)) * 180 / M_PI;
    return {wavelength / norm(g1), wavelength / norm(g2), angle};
}

// A reduced (shortest) basis of the same lattice, a1 no longer than a2.
void reduceBasis(Vec& a1, Vec& a2)
{
    for (int step = 0; step < 100; ++step) {
        if (norm(a2) < norm(a1))
            std::swap(a1, a2);
        const double mu = std::round(dot(a1, a2) / dot(a1, a1));
        if (mu == 0)
            break;
        a2 = {a2.x - mu * a1.x, a2.y - mu * a1.y};
    }
    if (norm(a2) < norm(a1))
        std::swap(a1, a2);
}

// The spots seen from the zero order: direction cosines times L, so that
// near the centre they are pixels, and the orders lie on a lattice at
// every angle (on the screen they spread out as tan, not sin).
std::vector<LatticePoint> directions(const std::vector<LatticePoint>& points, Vec z, double screen)
{
    std::vector<LatticePoint> out = points;
    for (LatticePoint& p : out) {
        const double dx = p.x - z.x, dy = p.y - z.y;
        const double r = std::sqrt(dx * dx + dy * dy + screen * screen);
        p.x = screen * dx / r;
        p.y = screen * dy / r;
        // Through the map's Jacobian L (I / r - d d^T / r^3): a radial
        // error shrinks by (L / r)^3, a tangential one by L / r.
        const double r3 = r * r * r;
        const double jxx = screen * (1 / r - dx * dx / r3), jxy = -screen * dx * dy / r3;
        const double jyy = screen * (1 / r - dy * dy / r3);
        const double ux = p.uX, uy = p.uY;
        p.uX = std::hypot(jxx * ux, jxy * uy);
        p.uY = std::hypot(jxy * ux, jyy * uy);
    }
    return out;
}

// The screen position whose direction, seen from z, is q (times L).
Vec screenPoint(Vec z, Vec q, double screen)
{
    const double k = 1 / std::sqrt(std::max(1e-12, 1 - dot(q, q) / (screen * screen)));
    return {z.x + q.x * k, z.y + q.y * k};
}

} // namespace

LatticeSearch FitLattice(const std::vector<LatticePoint>& pixels, const LatticeSetup& setup)
{
    if (pixels.size() < 3)
        return {std::nullopt, "fewer than three spots"};
    const double screen = setup.screenDistance;
    const double lambda = setup.wavelength;
    if (!(screen > 0) || !(lambda > 0))
        return {std::nullopt, "no screen distance or wavelength"};
    int zero = setup.zeroOrder;
    if (zero < 0 || zero >= int(pixels.size())) {
        zero = 0;
        for (int i = 1; i < int(pixels.size()); ++i)
            if (pixels[std::size_t(i)].flux > pixels[std::size_t(zero)].flux)
                zero = i;
    }
    Vec origin{pixels[std::size_t(zero)].x, pixels[std::size_t(zero)].y};
    std::vector<LatticePoint> points = directions(pixels, origin, screen);
    const Vec z0{0, 0};
    // Candidate lattice vectors: from the zero order to the spots nearest
    // it, and between those spots, shortest first.
    std::vector<std::pair<double, int>> byDistance;
    for (int i = 0; i < int(points.size()); ++i)
        if (i != zero)
            byDistance.emplace_back(std::hypot(points[std::size_t(i)].x, points[std::size_t(i)].y), i);
    std::sort(byDistance.begin(), byDistance.end());
    std::vector<Vec> near{z0};
    for (std::size_t k = 0; k < byDistance.size() && k < std::size_t(kNearest); ++k)
        near.push_back({points[std::size_t(byDistance[k].second)].x, points[std::size_t(byDistance[k].second)].y});
    std::vector<Vec> candidates;
    for (std::size_t i = 0; i < near.size(); ++i)
        for (std::size_t j = i + 1; j < near.size(); ++j) {
            Vec v{near[j].x - near[i].x, near[j].y - near[i].y};
            if (v.x < 0 || (v.x == 0 && v.y < 0))
                v = {-v.x, -v.y};
            if (norm(v) < kShortest)
                continue;
            const bool known = std::any_of(candidates.begin(), candidates.end(), [&](Vec c) {
                return std::hypot(c.x - v.x, c.y - v.y) < 0.02 * norm(v) + 1;
            });
            if (!known)
                candidates.push_back(v);
        }
    std::sort(candidates.begin(), candidates.end(), [](Vec a, Vec b) { return norm(a) < norm(b); });
    if (candidates.size() > std::size_t(kCandidates))
        candidates.resize(std::size_t(kCandidates));
    auto toleranceFor = [](Vec a1, Vec a2, int dimensions) {
        const double shortest = dimensions == 1 ? norm(a1) : std::min(norm(a1), norm(a2));
        return std::max(2.0, kTolerance * shortest);
    };

    // The lattice that holds the most spots; of those, the largest cell
    // (a finer lattice holds the same spots with orders missing between).
    int best1 = 0, best2 = 0;
    Vec line, cellA, cellB;
    double lineLength = 0, cellArea = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Vec a = candidates[i];
        const int count = assign(points, z0, a, {}, 1, toleranceFor(a, {}, 1)).count;
        if (count > best1 || (count == best1 && norm(a) > lineLength)) {
            best1 = count;
            line = a;
            lineLength = norm(a);
        }
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            const Vec b = candidates[j];
            if (std::fabs(cross(a, b)) < kMinimumSine * norm(a) * norm(b))
                continue;
            const int count2 = assign(points, z0, a, b, 2, toleranceFor(a, b, 2)).count;
            const double area = std::fabs(cross(a, b));
            if (count2 > best2 || (count2 == best2 && area > cellArea * 1.01)) {
                best2 = count2;
                cellA = a;
                cellB = b;
                cellArea = area;
            }
        }
    }
    // A mesh needs spots off the best line: at least three, and a fifth as
    // many as lie on it (a speck of dust or two make no second direction).
    const int offLine = best2 - best1;
    const int dimensions = offLine >= std::max(3, best1 / 5) ? 2 : 1;
    if ((dimensions == 1 ? best1 : best2) < 3)
        return {std::nullopt, "spots not on a lattice"};
    Vec a1 = dimensions == 1 ? line : cellA;
    Vec a2 = dimensions == 1 ? Vec{} : cellB;
    if (dimensions == 2)
        reduceBasis(a1, a2);

    // Least squares in pixels: every spot used at z + m a1 + n a2; then
    // the orders again, and spots far off the fit left out.
    Vec z = z0;
    Orders orders = assign(points, z, a1, a2, dimensions, toleranceFor(a1, a2, dimensions));
    Linear fitX, fitY;
    double rms = 0;
    const int k = dimensions + 1;
    for (int round = 0; round < kRefinements; ++round) {
        const OrderFit fit = fitOnOrders(points, orders, k);
        if (!fit.ok())
            return {std::nullopt, "spots not on a lattice"};
        fitX = fit.x;
        fitY = fit.y;
        // The fitted lattice's origin is the zero order seen better: look
        // from there (the points' directions change with the origin).
        origin = screenPoint(origin, {fitX.c[0], fitY.c[0]}, screen);
        points = directions(pixels, origin, screen);
        z = {0, 0};
        a1 = {fitX.c[1], fitY.c[1]};
        if (dimensions == 2)
            a2 = {fitX.c[2], fitY.c[2]};
        // Residuals of the spots used, and a robust scale of them.
        std::vector<double> misses;
        double sum = 0;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (orders.used[i]) {
                const double mx = points[i].x - (z.x + orders.m[i] * a1.x + orders.n[i] * a2.x);
                const double my = points[i].y - (z.y + orders.m[i] * a1.y + orders.n[i] * a2.y);
                misses.push_back(std::hypot(mx, my));
                sum += mx * mx + my * my;
            }
        rms = std::sqrt(sum / double(misses.size()));
        std::nth_element(misses.begin(), misses.begin() + std::ptrdiff_t(misses.size() / 2), misses.end());
        const double scale = 1.4826 * misses[misses.size() / 2];
        const double tolerance = std::max({kSmallestTolerance, kOutlierScale * scale});
        orders = assign(points, z, a1, a2, dimensions, std::min(tolerance, toleranceFor(a1, a2, dimensions)));
    }
    if (orders.count < 3)
        return {std::nullopt, "spots not on a lattice"};
    // Three spots make a lattice only as a zero order between its two first
    // orders: any three spots nearly in a row would do otherwise.
    if (orders.count == 3) {
        int symmetric = 0;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (orders.used[i] && std::abs(orders.m[i]) <= 1 && orders.n[i] == 0)
                ++symmetric;
        if (symmetric < 3)
            return {std::nullopt, "spots not on a lattice"};
    }

    // The final fit, seen from the refined origin: its offset term takes
    // the origin's own uncertainty into the lattice vectors'.
    const OrderFit final = fitOnOrders(points, orders, k);
    if (!final.ok())
        return {std::nullopt, "spots not on a lattice"};
    fitX = final.x;
    fitY = final.y;
    const Vec g1{fitX.c[1] / screen, fitY.c[1] / screen};
    const Vec g2 = dimensions == 2 ? Vec{fitX.c[2] / screen, fitY.c[2] / screen} : Vec{};

    LatticeResult result;
    result.dimensions = dimensions;
    const Vec fittedOrigin = screenPoint(origin, {fitX.c[0], fitY.c[0]}, screen);
    result.originX = fittedOrigin.x;
    result.originY = fittedOrigin.y;
    // Between the zero order and each first order on the screen, as the
    // fitted directions put them: what two presses on neighbouring orders
    // by the centre measure.
    auto onScreen = [&](Vec g) { return screenPoint({0, 0}, {g.x * screen, g.y * screen}, screen); };
    const Vec p1 = onScreen(g1), p2 = dimensions == 2 ? onScreen(g2) : Vec{};
    result.a1x = p1.x;
    result.a1y = p1.y;
    result.a2x = p2.x;
    result.a2y = p2.y;
    result.residualRms = rms;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (!orders.used[i]) {
            result.missX.push_back(0);
            result.missY.push_back(0);
            continue;
        }
        const Vec q{fitX.c[0] + orders.m[i] * fitX.c[1] + (dimensions == 2 ? orders.n[i] * fitX.c[2] : 0),
                    fitY.c[0] + orders.m[i] * fitY.c[1] + (dimensions == 2 ? orders.n[i] * fitY.c[2] : 0)};
        const Vec predicted = screenPoint(origin, q, screen);
        result.missX.push_back(pixels[i].x - predicted.x);
        result.missY.push_back(pixels[i].y - predicted.y);
    }
    result.zeroOrder = zero;
    result.orderM = orders.m;
    result.orderN = orders.n;
    result.used = orders.used;
    result.spotsUsed = orders.count;
    result.spotsLeftOut = int(points.size()) - orders.count;
    result.smallAngle = lambda * screen / norm(p1);
    result.smallAngle2 = dimensions == 2 ? lambda * screen / norm(p2) : 0;

    const std::array<double, 3> values = spacingsOf(g1, g2, lambda, dimensions);
    // Uncertainty from the fit's covariance, scaled by its chi-square per
    // degree of freedom where the spots scatter more than their own
    // uncertainties say, through numerical derivatives.
    // The scale applies only where the scatter exceeds its chance spread
    // (chi-square per degree of freedom beyond 1 + 2 sqrt(2 / dof)): applied
    // always, it would widen every honest uncertainty.
    const int dof = std::max(1, 2 * final.count - 2 * k);
    const double reduced = (fitX.chiSquare + fitY.chiSquare) / dof;
    const double birge = reduced > 1 + 2 * std::sqrt(2.0 / dof) ? reduced : 1.0;
    const std::array<double, 4> g{g1.x, g1.y, g2.x, g2.y};
    std::array<std::array<double, 3>, 4> derivative{};
    const double h = 1e-7 * norm(g1);
    for (int a = 0; a < 2 * dimensions; ++a) {
        std::array<double, 4> plus = g;
        plus[std::size_t(a)] += h;
        const std::array<double, 3> shifted = spacingsOf({plus[0], plus[1]}, {plus[2], plus[3]}, lambda, dimensions);
        for (int v = 0; v < 3; ++v)
            derivative[std::size_t(a)][std::size_t(v)] = (shifted[std::size_t(v)] - values[std::size_t(v)]) / h;
    }
    std::array<double, 3> variance{};
    // g's x components (g1x, g2x) come from one fit, the y components from
    // the other; the fits' covariances are of the coefficients times L.
    for (int a = 0; a < 2 * dimensions; ++a)
        for (int b = 0; b < 2 * dimensions; ++b) {
            if ((a % 2) != (b % 2))
                continue;
            const Linear& fit = a % 2 == 0 ? fitX : fitY;
            const double cov = fit.covariance[std::size_t(1 + a / 2)][std::size_t(1 + b / 2)] * birge / (screen * screen);
            for (int v = 0; v < 3; ++v)
                variance[std::size_t(v)] += derivative[std::size_t(a)][std::size_t(v)] * cov * derivative[std::size_t(b)][std::size_t(v)];
        }
    result.spacing = values[0];
    result.uSpacing = std::sqrt(variance[0]);
    if (dimensions == 2) {
        result.spacing2 = values[1];
        result.uSpacing2 = std::sqrt(variance[1]);
        result.angle = values[2];
        result.uAngle = std::sqrt(variance[2]);
    }
    return {result, ""};
}

} // namespace logic
