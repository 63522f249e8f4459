#include "logic/lattice_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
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

// One spot per order, the nearest: each spot offered with its order and
// how far it misses it; the orders of those kept.
class NearestPerOrder {
public:
    explicit NearestPerOrder(std::size_t count) : count_(count) {}
    void offer(int m, int n, double miss, std::size_t spot)
    {
        const auto key = std::make_pair(m, n);
        auto it = best_.find(key);
        if (it == best_.end() || miss < it->second.first)
            best_[key] = {miss, spot};
    }
    Orders orders() const
    {
        Orders o;
        o.m.assign(count_, 0);
        o.n.assign(count_, 0);
        o.used.assign(count_, false);
        for (const auto& [key, entry] : best_) {
            o.m[entry.second] = key.first;
            o.n[entry.second] = key.second;
            o.used[entry.second] = true;
            ++o.count;
        }
        return o;
    }

private:
    std::size_t count_;
    std::map<std::pair<int, int>, std::pair<double, std::size_t>> best_;
};

// Which spots lie on the lattice z + m a1 + n a2 within `tolerance` (one
// spot per order: the nearest), and their orders.
Orders assign(const std::vector<LatticePoint>& points, Vec z, Vec a1, Vec a2, int dimensions, double tolerance)
{
    const std::size_t count = points.size();
    NearestPerOrder nearest(count);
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
        nearest.offer(int(m), int(n), miss, i);
    }
    return nearest.orders();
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
std::vector<LatticePoint> directions(const std::vector<LatticePoint>& points, Vec z, double screen, ScreenTilt tilt)
{
    std::vector<LatticePoint> out = points;
    const bool square = tilt.aboutVertical == 0 && tilt.aboutHorizontal == 0;
    for (LatticePoint& p : out) {
        const double dx = p.x - z.x, dy = p.y - z.y;
        const double ux = p.uX, uy = p.uY;
        if (!square) {
            // The same through the tilted screen, its Jacobian numerically.
            auto at = [&](double u, double v) {
                const DirectionCosines d = DirectionOf(u, v, screen, tilt);
                return Vec{screen * d.x, screen * d.y};
            };
            const Vec c = at(dx, dy), ax = at(dx + 0.01, dy), ay = at(dx, dy + 0.01);
            const double jxx = (ax.x - c.x) / 0.01, jxy = (ay.x - c.x) / 0.01;
            const double jyx = (ax.y - c.y) / 0.01, jyy = (ay.y - c.y) / 0.01;
            p.x = c.x;
            p.y = c.y;
            p.uX = std::hypot(jxx * ux, jxy * uy);
            p.uY = std::hypot(jyx * ux, jyy * uy);
            continue;
        }
        const double r = std::sqrt(dx * dx + dy * dy + screen * screen);
        p.x = screen * dx / r;
        p.y = screen * dy / r;
        // Through the map's Jacobian L (I / r - d d^T / r^3): a radial
        // error shrinks by (L / r)^3, a tangential one by L / r.
        const double r3 = r * r * r;
        const double jxx = screen * (1 / r - dx * dx / r3), jxy = -screen * dx * dy / r3;
        const double jyy = screen * (1 / r - dy * dy / r3);
        p.uX = std::hypot(jxx * ux, jxy * uy);
        p.uY = std::hypot(jxy * ux, jyy * uy);
    }
    return out;
}

// The screen position whose direction, seen from z, is q (times L).
Vec screenPoint(Vec z, Vec q, double screen, ScreenTilt tilt)
{
    if (tilt.aboutVertical != 0 || tilt.aboutHorizontal != 0) {
        const ScreenOffset at = ScreenPosition({q.x / screen, q.y / screen}, screen, tilt);
        return {z.x + at.u, z.y + at.v};
    }
    const double k = 1 / std::sqrt(std::max(1e-12, 1 - dot(q, q) / (screen * screen)));
    return {z.x + q.x * k, z.y + q.y * k};
}

// The set-up model's parameters: the zero order's position (px), the
// screen's tilt (radians) and the first orders' direction cosines.
enum Parameter { kOriginX, kOriginY, kTilt1, kTilt2, kG1x, kG1y, kG2x, kG2y, kParameters };
using Parameters = std::array<double, kParameters>;

Vec predicted(const Parameters& p, int m, int n, double screen, bool* ok = nullptr)
{
    const DirectionCosines d{m * p[kG1x] + n * p[kG2x], m * p[kG1y] + n * p[kG2y]};
    const ScreenOffset s = ScreenPosition(d, screen, {p[kTilt1], p[kTilt2]});
    if (ok != nullptr)
        *ok = s.ok;
    return {p[kOriginX] + s.u, p[kOriginY] + s.v};
}

// The inverse of a symmetric positive n x n matrix (row-major), or
// nothing when it is singular.
std::optional<std::vector<double>> inverse(std::vector<double> a, int n)
{
    std::vector<double> inv(std::size_t(n * n), 0);
    for (int i = 0; i < n; ++i)
        inv[std::size_t(i * n + i)] = 1;
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[std::size_t(r * n + c)]) > std::fabs(a[std::size_t(pivot * n + c)]))
                pivot = r;
        const double largest = std::fabs(a[std::size_t(pivot * n + c)]);
        if (!(largest > 1e-300) || !std::isfinite(largest))
            return std::nullopt;
        for (int j = 0; j < n; ++j) {
            std::swap(a[std::size_t(c * n + j)], a[std::size_t(pivot * n + j)]);
            std::swap(inv[std::size_t(c * n + j)], inv[std::size_t(pivot * n + j)]);
        }
        const double d = a[std::size_t(c * n + c)];
        for (int j = 0; j < n; ++j) {
            a[std::size_t(c * n + j)] /= d;
            inv[std::size_t(c * n + j)] /= d;
        }
        for (int r = 0; r < n; ++r)
            if (r != c) {
                const double f = a[std::size_t(r * n + c)];
                if (f == 0)
                    continue;
                for (int j = 0; j < n; ++j) {
                    a[std::size_t(r * n + j)] -= f * a[std::size_t(c * n + j)];
                    inv[std::size_t(r * n + j)] -= f * inv[std::size_t(c * n + j)];
                }
            }
    }
    return inv;
}

struct ModelFit {
    Parameters p{};
    std::vector<int> free;          // the parameters fitted, in the covariance's order
    std::vector<double> normal;     // J^T W J over them
    std::vector<double> covariance; // its inverse
    double chiSquare = 0;
    int residuals = 0;
    bool ok = false;
};

double chiSquareOf(const std::vector<LatticePoint>& points, const Orders& orders, const Parameters& p, double screen)
{
    double sum = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (orders.used[i]) {
            bool ok = true;
            const Vec q = predicted(p, orders.m[i], orders.n[i], screen, &ok);
            if (!ok)
                return HUGE_VAL;
            sum += std::pow((points[i].x - q.x) / std::max(points[i].uX, 1e-4), 2) +
                   std::pow((points[i].y - q.y) / std::max(points[i].uY, 1e-4), 2);
        }
    return sum;
}

// Weighted least squares of the used spots' positions on the set-up
// model (Levenberg-Marquardt, numerical derivatives).
ModelFit fitModel(const std::vector<LatticePoint>& points, const Orders& orders, double screen, const Parameters& start,
                  const std::vector<int>& free)
{
    ModelFit fit;
    fit.p = start;
    fit.free = free;
    const int k = int(free.size());
    const double scale = std::hypot(start[kG1x], start[kG1y]);
    auto step = [&](int parameter) {
        return parameter <= kOriginY ? 1e-3 : parameter <= kTilt2 ? 1e-6 : 1e-6 * scale;
    };
    std::vector<double> normal, gradient;
    auto linearise = [&](const Parameters& p) {
        normal.assign(std::size_t(k * k), 0);
        gradient.assign(std::size_t(k), 0);
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!orders.used[i])
                continue;
            const Vec at = predicted(p, orders.m[i], orders.n[i], screen);
            const double wx = 1 / std::max(points[i].uX, 1e-4), wy = 1 / std::max(points[i].uY, 1e-4);
            std::vector<double> dx(static_cast<std::size_t>(k)), dy(static_cast<std::size_t>(k));
            for (int j = 0; j < k; ++j) {
                Parameters plus = p, minus = p;
                const double h = step(free[std::size_t(j)]);
                plus[std::size_t(free[std::size_t(j)])] += h;
                minus[std::size_t(free[std::size_t(j)])] -= h;
                const Vec a = predicted(plus, orders.m[i], orders.n[i], screen);
                const Vec b = predicted(minus, orders.m[i], orders.n[i], screen);
                dx[std::size_t(j)] = (a.x - b.x) / (2 * h) * wx;
                dy[std::size_t(j)] = (a.y - b.y) / (2 * h) * wy;
            }
            const double rx = (points[i].x - at.x) * wx, ry = (points[i].y - at.y) * wy;
            for (int r = 0; r < k; ++r) {
                gradient[std::size_t(r)] += dx[std::size_t(r)] * rx + dy[std::size_t(r)] * ry;
                for (int c = 0; c < k; ++c)
                    normal[std::size_t(r * k + c)] += dx[std::size_t(r)] * dx[std::size_t(c)] + dy[std::size_t(r)] * dy[std::size_t(c)];
            }
        }
    };
    double chi = chiSquareOf(points, orders, fit.p, screen);
    double damping = 1e-6;
    for (int iteration = 0; iteration < 40 && std::isfinite(chi); ++iteration) {
        linearise(fit.p);
        bool improved = false;
        for (int attempt = 0; attempt < 12 && !improved; ++attempt) {
            std::vector<double> damped = normal;
            for (int j = 0; j < k; ++j)
                damped[std::size_t(j * k + j)] *= 1 + damping;
            const std::optional<std::vector<double>> inv = inverse(damped, k);
            if (!inv)
                return fit;
            Parameters next = fit.p;
            for (int r = 0; r < k; ++r)
                for (int c = 0; c < k; ++c)
                    next[std::size_t(free[std::size_t(r)])] += (*inv)[std::size_t(r * k + c)] * gradient[std::size_t(c)];
            const double nextChi = chiSquareOf(points, orders, next, screen);
            if (nextChi <= chi) {
                improved = true;
                const bool settled = chi - nextChi <= 1e-10 * chi + 1e-12;
                fit.p = next;
                chi = nextChi;
                damping = std::max(1e-9, damping / 10);
                if (settled)
                    iteration = 1000;
            } else {
                damping *= 10;
            }
        }
        if (!improved)
            break;
    }
    linearise(fit.p);
    const std::optional<std::vector<double>> covariance = inverse(normal, k);
    if (!covariance || !std::isfinite(chi))
        return fit;
    fit.normal = normal;
    fit.covariance = *covariance;
    fit.chiSquare = chi;
    fit.residuals = 2 * orders.count;
    fit.ok = true;
    return fit;
}

// Which spots lie on the fitted model's orders within `within` of their
// own standard uncertainties (one spot an order: the nearest).
Orders assignByModel(const std::vector<LatticePoint>& points, const Parameters& p, int dimensions, double screen,
                     double within)
{
    NearestPerOrder nearest(points.size());
    const Vec g1{p[kG1x], p[kG1y]}, g2{p[kG2x], p[kG2y]};
    const double det = cross(g1, g2);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const DirectionCosines d =
            DirectionOf(points[i].x - p[kOriginX], points[i].y - p[kOriginY], screen, {p[kTilt1], p[kTilt2]});
        const Vec v{d.x, d.y};
        const double m = dimensions == 1 ? std::round(dot(v, g1) / dot(g1, g1)) : std::round(cross(v, g2) / det);
        const double n = dimensions == 1 ? 0 : std::round(cross(g1, v) / det);
        if (!(std::fabs(m) < 1e6) || !(std::fabs(n) < 1e6))
            continue;
        bool ok = true;
        const Vec q = predicted(p, int(m), int(n), screen, &ok);
        if (!ok)
            continue;
        const double miss = std::hypot((points[i].x - q.x) / std::max(points[i].uX, 1e-4),
                                       (points[i].y - q.y) / std::max(points[i].uY, 1e-4));
        if (miss > within)
            continue;
        nearest.offer(int(m), int(n), miss, i);
    }
    return nearest.orders();
}

// The chi-square a fit of `dof` degrees of freedom exceeds by chance one
// time in a thousand (Wilson and Hilferty's cube-root normal form).
double chiSquare999(int dof)
{
    const double k = dof, z = 3.090232306;
    return k * std::pow(1 - 2 / (9 * k) + z * std::sqrt(2 / (9 * k)), 3);
}

std::string misfitText(double reduced)
{
    char number[32];
    std::snprintf(number, sizeof number, reduced >= 10 ? "%.0f" : "%.1f", reduced);
    std::string text = "The spots do not fit the set-up model (\u03c7\u00b2/dof = ";
    text += number;
    text += "): a lens or a camera at an angle would do this; calibrate the camera.";
    return text;
}

struct Seed {
    std::string reason; // why there is none
    int dimensions = 0;
    Orders orders;
    Parameters start{};
    bool snapped = false;
};

// The lattice through spots on the screen (the set-up's camera applied
// already).
LatticeSearch fitOnScreen(const std::vector<LatticePoint>& pixels, const LatticeSetup& setup)
{
    if (pixels.size() < 3)
        return {std::nullopt, "fewer than three spots"};
    const double screen = setup.screenDistance;
    const double lambda = setup.wavelength;
    if (!(screen > 0) || !(lambda > 0))
        return {std::nullopt, "no screen distance or wavelength"};
    // The lattice sought in the spots' directions as a screen tilted as
    // `assumed` makes them: the orders, and the model's starting values.
    // Seen from `from`: the zero order as seen (a spot's index) or where
    // it is thought to be.
    struct From {
        int spot = -1;
        Vec at;
    };
    auto seedWith = [&](ScreenTilt assumed, int forced, From from) -> Seed {
        Seed failed;
        failed.reason = "spots not on a lattice";
        const int zero = from.spot;
        Vec origin = zero >= 0 ? Vec{pixels[std::size_t(zero)].x, pixels[std::size_t(zero)].y} : from.at;
        std::vector<LatticePoint> points = directions(pixels, origin, screen, assumed);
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
        const int dimensions = forced != 0 ? forced : offLine >= std::max(3, best1 / 5) ? 2 : 1;
        if (dimensions == 2 && cellArea == 0)
            return failed;
        if ((dimensions == 1 ? best1 : best2) < 3)
            return failed;
        Vec a1 = dimensions == 1 ? line : cellA;
        Vec a2 = dimensions == 1 ? Vec{} : cellB;
        if (dimensions == 2)
            reduceBasis(a1, a2);

        // Least squares in pixels: every spot used at z + m a1 + n a2; then
        // the orders again, and spots far off the fit left out.
        Vec z = z0;
        Orders orders = assign(points, z, a1, a2, dimensions, toleranceFor(a1, a2, dimensions));
        Linear fitX, fitY;
        const int k = dimensions + 1;
        for (int round = 0; round < kRefinements; ++round) {
            const OrderFit fit = fitOnOrders(points, orders, k);
            if (!fit.ok())
                return failed;
            fitX = fit.x;
            fitY = fit.y;
            // The fitted lattice's origin is the zero order seen better: look
            // from there (the points' directions change with the origin).
            origin = screenPoint(origin, {fitX.c[0], fitY.c[0]}, screen, assumed);
            points = directions(pixels, origin, screen, assumed);
            z = {0, 0};
            a1 = {fitX.c[1], fitY.c[1]};
            if (dimensions == 2)
                a2 = {fitX.c[2], fitY.c[2]};
            // Residuals of the spots used, and a robust scale of them.
            std::vector<double> misses;
            for (std::size_t i = 0; i < points.size(); ++i)
                if (orders.used[i]) {
                    const double mx = points[i].x - (z.x + orders.m[i] * a1.x + orders.n[i] * a2.x);
                    const double my = points[i].y - (z.y + orders.m[i] * a1.y + orders.n[i] * a2.y);
                    misses.push_back(std::hypot(mx, my));
                }
            std::nth_element(misses.begin(), misses.begin() + std::ptrdiff_t(misses.size() / 2), misses.end());
            const double scale = 1.4826 * misses[misses.size() / 2];
            const double tolerance = std::max({kSmallestTolerance, kOutlierScale * scale});
            orders = assign(points, z, a1, a2, dimensions, std::min(tolerance, toleranceFor(a1, a2, dimensions)));
        }
        if (orders.count < 3)
            return failed;
        // Three spots make a lattice only as a zero order between its two first
        // orders: any three spots nearly in a row would do otherwise.
        if (orders.count == 3) {
            int symmetric = 0;
            for (std::size_t i = 0; i < points.size(); ++i)
                if (orders.used[i] && std::abs(orders.m[i]) <= 1 && orders.n[i] == 0)
                    ++symmetric;
            if (symmetric < 3)
                return failed;
        }

        // The straight fit seen from the refined origin starts the set-up
        // model's fit.
        const OrderFit final = fitOnOrders(points, orders, k);
        if (!final.ok())
            return failed;
        fitX = final.x;
        fitY = final.y;
        const bool snapped = setup.zeroOrder >= 0 && setup.zeroOrder < int(pixels.size());
        Parameters start{};
        {
            const Vec fittedOrigin = screenPoint(origin, {fitX.c[0], fitY.c[0]}, screen, assumed);
            start[kOriginX] = fittedOrigin.x;
            start[kOriginY] = fittedOrigin.y;
            start[kTilt1] = assumed.aboutVertical;
            start[kTilt2] = assumed.aboutHorizontal;
            start[kG1x] = fitX.c[1] / screen;
            start[kG1y] = fitY.c[1] / screen;
            start[kG2x] = dimensions == 2 ? fitX.c[2] / screen : 0;
            start[kG2y] = dimensions == 2 ? fitY.c[2] / screen : 0;
        }
        // Unless the zero order was snapped to, it is where the orders' light
        // is centred (diffraction's orders are as bright either side): with
        // the beam stopped, the brightest spot is a first order.
        if (!snapped) {
            double weight = 0, mSum = 0, nSum = 0;
            for (std::size_t i = 0; i < pixels.size(); ++i)
                if (orders.used[i]) {
                    const double w = std::max(0.0, pixels[i].flux);
                    weight += w;
                    mSum += w * orders.m[i];
                    nSum += w * orders.n[i];
                }
            const int m0 = weight > 0 ? int(std::lround(mSum / weight)) : 0;
            const int n0 = weight > 0 ? int(std::lround(nSum / weight)) : 0;
            if (m0 != 0 || n0 != 0) {
                const Vec shifted = predicted(start, m0, n0, screen);
                start[kOriginX] = shifted.x;
                start[kOriginY] = shifted.y;
                for (std::size_t i = 0; i < pixels.size(); ++i) {
                    orders.m[i] -= m0;
                    orders.n[i] -= n0;
                }
            }
        }
        Seed seed;
        seed.dimensions = dimensions;
        seed.orders = std::move(orders);
        seed.start = start;
        seed.snapped = snapped;
        return seed;
    };
    // The set-up model fitted from a seed.
    auto fitFrom = [&](Seed seed) -> LatticeSearch {
        const int dimensions = seed.dimensions;
        Orders& orders = seed.orders;
        const Parameters& start = seed.start;
        const bool snapped = seed.snapped;
        // The angles the pattern shows: a mesh both; a line of orders the one
        // about the axis across it.
        std::array<bool, 2> tiltFree{dimensions == 2, dimensions == 2};
        if (dimensions == 1)
            tiltFree[std::fabs(start[kG1x]) >= std::fabs(start[kG1y]) ? 0 : 1] = true;
        auto freeOf = [&](std::array<bool, 2> tilts) {
            std::vector<int> free{kOriginX, kOriginY};
            if (tilts[0])
                free.push_back(kTilt1);
            if (tilts[1])
                free.push_back(kTilt2);
            for (int j = kG1x; j < (dimensions == 2 ? kParameters : kG2x); ++j)
                free.push_back(j);
            return free;
        };
        // The model's fit, then the orders again: a spot is left out only
        // beyond 5 of its own standard uncertainties (those widened by the
        // spots' typical scatter where the model does not fit) from any order.
        ModelFit model;
        for (int round = 0; round < 3; ++round) {
            ModelFit next = fitModel(pixels, orders, screen, model.ok ? model.p : start, freeOf(tiltFree));
            if (!next.ok && (tiltFree[0] || tiltFree[1])) {
                // Too few spots to show the tilt: held.
                tiltFree = {false, false};
                next = fitModel(pixels, orders, screen, start, freeOf(tiltFree));
            }
            if (!next.ok)
                return {std::nullopt, "spots not on a lattice"};
            model = next;
            std::vector<double> misses;
            for (std::size_t i = 0; i < pixels.size(); ++i)
                if (orders.used[i]) {
                    const Vec q = predicted(model.p, orders.m[i], orders.n[i], screen);
                    misses.push_back(std::pow((pixels[i].x - q.x) / std::max(pixels[i].uX, 1e-4), 2) +
                                     std::pow((pixels[i].y - q.y) / std::max(pixels[i].uY, 1e-4), 2));
                }
            std::nth_element(misses.begin(), misses.begin() + std::ptrdiff_t(misses.size() / 2), misses.end());
            // The median of a chi-square of two degrees of freedom is 1.386.
            const double widened = std::max(1.0, std::sqrt(misses[misses.size() / 2] / 1.386));
            Orders again = assignByModel(pixels, model.p, dimensions, screen, kOutlierScale * widened);
            if (again.count < 3)
                break;
            if (snapped && !again.used[std::size_t(setup.zeroOrder)])
                break;
            const bool same = again.used == orders.used && again.m == orders.m && again.n == orders.n;
            orders = std::move(again);
            if (same)
                break;
            if (round == 2)
                model = fitModel(pixels, orders, screen, model.p, freeOf(tiltFree));
        }
        if (!model.ok || orders.count < 3)
            return {std::nullopt, "spots not on a lattice"};
        const Parameters& p = model.p;
        const Vec g1{p[kG1x], p[kG1y]};
        const Vec g2 = dimensions == 2 ? Vec{p[kG2x], p[kG2y]} : Vec{};
        const ScreenTilt tilt{p[kTilt1], p[kTilt2]};

        LatticeResult result;
        result.dimensions = dimensions;
        result.originX = p[kOriginX];
        result.originY = p[kOriginY];
        // Between the zero order and each first order on the screen, as the
        // fitted directions put them: what two presses on neighbouring orders
        // by the centre measure.
        auto onScreen = [&](Vec g) {
            const ScreenOffset s = ScreenPosition({g.x, g.y}, screen, tilt);
            return Vec{s.u, s.v};
        };
        const Vec p1 = onScreen(g1), p2 = dimensions == 2 ? onScreen(g2) : Vec{};
        result.a1x = p1.x;
        result.a1y = p1.y;
        result.a2x = p2.x;
        result.a2y = p2.y;
        double sum = 0;
        result.zeroOrder = -1;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (!orders.used[i]) {
                result.missX.push_back(0);
                result.missY.push_back(0);
                continue;
            }
            const Vec q = predicted(p, orders.m[i], orders.n[i], screen);
            result.missX.push_back(pixels[i].x - q.x);
            result.missY.push_back(pixels[i].y - q.y);
            sum += std::pow(pixels[i].x - q.x, 2) + std::pow(pixels[i].y - q.y, 2);
            if (orders.m[i] == 0 && orders.n[i] == 0)
                result.zeroOrder = int(i);
        }
        result.residualRms = std::sqrt(sum / orders.count);
        result.zeroOrderSeen = result.zeroOrder >= 0;
        result.orderM = orders.m;
        result.orderN = orders.n;
        result.used = orders.used;
        result.spotsUsed = orders.count;
        result.spotsLeftOut = int(pixels.size()) - orders.count;
        result.smallAngle = lambda * screen / norm(p1);
        result.smallAngle2 = dimensions == 2 ? lambda * screen / norm(p2) : 0;

        // The misfit test: beyond the 99.9 % point of its chi-square the model
        // does not hold, said, and the uncertainties widened by the scatter.
        // Short of it, they are widened only where the scatter exceeds its
        // chance spread (chi-square per degree of freedom beyond
        // 1 + 2 sqrt(2 / dof)): applied always, it would widen every honest one.
        const int free = int(model.free.size());
        const int dof = std::max(1, model.residuals - free);
        const double reduced = model.chiSquare / dof;
        result.misfit = reduced;
        const bool misfit = model.residuals > free && model.chiSquare > chiSquare999(dof);
        if (misfit)
            result.flag = misfitText(reduced);
        const double birge = misfit || reduced > 1 + 2 * std::sqrt(2.0 / dof) ? reduced : 1.0;

        const std::array<double, 3> values = spacingsOf(g1, g2, lambda, dimensions);
        // d(values)/d(parameter) for the direction parameters, numerically.
        std::vector<std::array<double, 3>> derivative(static_cast<std::size_t>(free));
        for (int j = 0; j < free; ++j) {
            const int parameter = model.free[std::size_t(j)];
            if (parameter < kG1x)
                continue;
            Parameters plus = p;
            const double h = 1e-7 * norm(g1);
            plus[std::size_t(parameter)] += h;
            const std::array<double, 3> shifted =
                spacingsOf({plus[kG1x], plus[kG1y]}, {plus[kG2x], plus[kG2y]}, lambda, dimensions);
            for (int v = 0; v < 3; ++v)
                derivative[std::size_t(j)][std::size_t(v)] = (shifted[std::size_t(v)] - values[std::size_t(v)]) / h;
        }
        auto varianceOf = [&](const std::vector<double>& covariance, const std::vector<int>& rows, int v) {
            double sumV = 0;
            for (std::size_t a = 0; a < rows.size(); ++a)
                for (std::size_t b = 0; b < rows.size(); ++b)
                    sumV += derivative[std::size_t(rows[a])][std::size_t(v)] * covariance[a * rows.size() + b] *
                            derivative[std::size_t(rows[b])][std::size_t(v)];
            return sumV * birge;
        };
        std::vector<int> all(static_cast<std::size_t>(free)), untilted;
        for (int j = 0; j < free; ++j) {
            all[std::size_t(j)] = j;
            if (model.free[std::size_t(j)] != kTilt1 && model.free[std::size_t(j)] != kTilt2)
                untilted.push_back(j);
        }
        // With the tilt known, the others' covariance is the inverse of their
        // own block of the normal matrix.
        std::vector<double> block;
        for (const int a : untilted)
            for (const int b : untilted)
                block.push_back(model.normal[std::size_t(a * free + b)]);
        const std::vector<double> untiltedCovariance =
            inverse(block, int(untilted.size())).value_or(std::vector<double>(block.size(), 0));
        const double full = varianceOf(model.covariance, all, 0);
        const double spotsAlone = std::min(full, varianceOf(untiltedCovariance, untilted, 0));
        result.spacing = values[0];
        result.uSpacing = std::sqrt(full);
        result.uSpacingSpots = std::sqrt(spotsAlone);
        result.uSpacingTilt = std::sqrt(std::max(0.0, full - spotsAlone));
        if (dimensions == 2) {
            result.spacing2 = values[1];
            result.uSpacing2 = std::sqrt(varianceOf(model.covariance, all, 1));
            result.angle = values[2];
            result.uAngle = std::sqrt(varianceOf(model.covariance, all, 2));
        }
        for (int j = 0; j < free; ++j) {
            const int parameter = model.free[std::size_t(j)];
            if (parameter == kTilt1 || parameter == kTilt2) {
                const std::size_t axis = std::size_t(parameter - kTilt1);
                result.tiltFitted[axis] = true;
                result.uTiltDeg[axis] = std::sqrt(model.covariance[std::size_t(j * free + j)] * birge) * 180 / M_PI;
            }
        }
        result.tiltDeg = {p[kTilt1] * 180 / M_PI, p[kTilt2] * 180 / M_PI};
        return {result, ""};
    };
    // Where the zero order is first looked for: the spot snapped to; else
    // the brightest spot, or between the two brightest (a stopped beam's
    // first orders).
    const bool snapped = setup.zeroOrder >= 0 && setup.zeroOrder < int(pixels.size());
    std::vector<From> starts;
    if (snapped) {
        starts.push_back({setup.zeroOrder, {}});
    } else {
        std::vector<int> byFlux(pixels.size());
        for (std::size_t i = 0; i < pixels.size(); ++i)
            byFlux[i] = int(i);
        std::stable_sort(byFlux.begin(), byFlux.end(), [&](int a, int b) {
            return pixels[std::size_t(a)].flux > pixels[std::size_t(b)].flux;
        });
        const LatticePoint& one = pixels[std::size_t(byFlux[0])];
        const LatticePoint& two = pixels[std::size_t(byFlux[1])];
        starts.push_back({byFlux[0], {}});
        starts.push_back({-1, {(one.x + two.x) / 2, (one.y + two.y) / 2}});
    }
    // A tilted screen takes the outer orders off the lattice that the
    // untilted directions make, and a zero order thought in the wrong
    // place bends it: sought again from the fit's own.
    auto better = [](const LatticeSearch& a, const LatticeSearch& b) {
        if (!b.lattice)
            return false;
        if (!a.lattice)
            return true;
        return b.lattice->spotsUsed > a.lattice->spotsUsed ||
               (b.lattice->spotsUsed == a.lattice->spotsUsed && b.lattice->misfit < a.lattice->misfit);
    };
    auto search = [&](int forced) -> LatticeSearch {
        LatticeSearch best{std::nullopt, "spots not on a lattice"};
        for (const From& start : starts) {
            const Seed first = seedWith(setup.heldTilt, forced, start);
            if (!first.reason.empty())
                continue;
            LatticeSearch found = fitFrom(first);
            for (int pass = 0; pass < 2 && found.lattice; ++pass) {
                const LatticeResult& l = *found.lattice;
                const ScreenTilt fitted{l.tiltDeg[0] * M_PI / 180, l.tiltDeg[1] * M_PI / 180};
                const From again{snapped ? setup.zeroOrder : l.zeroOrder, {l.originX, l.originY}};
                const Seed seed = seedWith(fitted, forced, again);
                if (!seed.reason.empty())
                    break;
                LatticeSearch refound = fitFrom(seed);
                if (!better(found, refound))
                    break;
                found = std::move(refound);
            }
            // Between the two brightest only when the brightest gives none.
            if (found.lattice)
                return found;
        }
        return best;
    };
    // Once the tilt is known, all the orders count: a mesh needs spots off
    // the line of orders, at least three and a fifth as many as lie on it.
    const Seed decided = seedWith(setup.heldTilt, 0, starts.front());
    if (!decided.reason.empty() && decided.reason != "spots not on a lattice")
        return {std::nullopt, decided.reason};
    LatticeSearch line = search(1), mesh = search(2);
    if (!mesh.lattice)
        return line;
    if (!line.lattice)
        return decided.reason.empty() && decided.dimensions == 2 ? mesh : line;
    const int onLine = line.lattice->spotsUsed, offLine = mesh.lattice->spotsUsed - onLine;
    return offLine >= std::max(3, onLine / 5) ? mesh : line;
}

// How far the spacings move when the set-up is changed as `changed` does:
// the same spots fitted again, the zero order where it was. Nothing when
// the changed set-up gives another lattice.
std::optional<std::array<double, 2>> spacingsMovedBy(const std::vector<LatticePoint>& points, LatticeSetup setup,
                                                    const LatticeResult& found,
                                                    const std::function<void(LatticeSetup&)>& changed)
{
    changed(setup);
    if (found.zeroOrderSeen)
        setup.zeroOrder = found.zeroOrder;
    const std::vector<LatticePoint> onScreen = ScreenPointsOf(points, *setup.camera);
    const LatticeSearch again = fitOnScreen(onScreen, setup);
    if (!again.lattice || again.lattice->dimensions != found.dimensions || again.lattice->orderM != found.orderM ||
        again.lattice->orderN != found.orderN)
        return std::nullopt;
    return std::array<double, 2>{again.lattice->spacing - found.spacing, again.lattice->spacing2 - found.spacing2};
}

} // namespace

std::vector<LatticePoint> ScreenPointsOf(const std::vector<LatticePoint>& points, const CameraModel& camera)
{
    std::vector<LatticePoint> out = points;
    for (LatticePoint& p : out) {
        const std::optional<ImagePoint> c = CorrectedPixel(camera, {p.x, p.y});
        const std::optional<ImagePoint> cx = CorrectedPixel(camera, {p.x + 0.01, p.y});
        const std::optional<ImagePoint> cy = CorrectedPixel(camera, {p.x, p.y + 0.01});
        if (!c || !cx || !cy) {
            p.x = p.y = 1e12;
            continue;
        }
        const double jxx = (cx->x - c->x) / 0.01, jxy = (cy->x - c->x) / 0.01;
        const double jyx = (cx->y - c->y) / 0.01, jyy = (cy->y - c->y) / 0.01;
        p.x = c->x;
        p.y = c->y;
        const double ux = p.uX, uy = p.uY;
        p.uX = std::hypot(jxx * ux, jxy * uy);
        p.uY = std::hypot(jyx * ux, jyy * uy);
    }
    return out;
}

LatticeSearch FitLattice(const std::vector<LatticePoint>& points, const LatticeSetup& setup)
{
    LatticeSearch search = fitOnScreen(setup.camera ? ScreenPointsOf(points, *setup.camera) : points, setup);
    if (!search.lattice)
        return search;
    LatticeResult& l = *search.lattice;
    // What the camera model's uncertainty adds: the spacings as they move
    // with it along its covariance's principal directions (each a standard
    // deviation). A change that gives another lattice is taken as one of
    // the spacing's size (the fit cannot say less of it). (A tilt held at a
    // calibration's value needs no such term: a line of orders shows the
    // angle that moves its spacing, and a mesh shows both.)
    double camera1 = 0, camera2 = 0;
    auto add = [&](const std::optional<std::array<double, 2>>& moved, double& first, double& second) {
        const std::array<double, 2> by = moved.value_or(std::array<double, 2>{l.spacing, l.spacing2});
        first += by[0] * by[0];
        second += by[1] * by[1];
    };
    if (setup.camera) {
        const Eigen principal = SymmetricEigen(setup.cameraCovariance);
        constexpr int n = CameraModel::kParameters;
        for (int k = 0; k < n; ++k) {
            const double sigma = std::sqrt(std::max(0.0, principal.values[std::size_t(k)]));
            if (!(sigma > 0))
                continue;
            add(spacingsMovedBy(points, setup, l,
                                [&](LatticeSetup& s) {
                                    std::array<double, n> p = s.camera->Parameters();
                                    for (int j = 0; j < n; ++j)
                                        p[std::size_t(j)] += sigma * principal.vectors[std::size_t(j * n + k)];
                                    s.camera = CameraModel::FromParameters(p);
                                }),
                camera1, camera2);
        }
    }
    l.uSpacingCamera = std::sqrt(camera1);
    l.uSpacing = std::sqrt(l.uSpacing * l.uSpacing + camera1);
    if (l.dimensions == 2)
        l.uSpacing2 = std::sqrt(l.uSpacing2 * l.uSpacing2 + camera2);
    return search;
}

} // namespace logic
