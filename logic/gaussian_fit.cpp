/*
 * Fits spots by Levenberg-Marquardt. FitGaussians maps the samples into window units and value
 * units and builds a Problem holding each sample's background terms and their fixed block of J^T
 * J. Each round, evaluate fills the normal matrix and gradient, cholesky and choleskySolve give a
 * damped step, and the step is kept only if shapesValid passes and the cost falls. After
 * convergence, one more evaluate gathers residuals and Jacobian rows for the covariance. Every
 * result is then scaled back to pixels and sample units.
 */
#include "logic/gaussian_fit.h"

#include <algorithm>
#include <cmath>

namespace logic {

namespace {

// Log amplitude, x, y, a, b, c. The amplitude is fitted as its logarithm:
// a saturated spot's flanks fix ln A - r^2 / 2 sigma^2, a straight valley
// in these terms where A and sigma alone make a long curved one.
constexpr int kSpotParameters = 6;
// exp(-40) is about 4e-18 of the spot's amplitude. Skipping such spots saves the exp call and
// leaves them out of that sample's derivatives altogether.
constexpr double kNegligible = 40; // exponent beyond which a spot adds nothing

// The fit works in scaled units: offsets from the window's centre divided
// by its half-size, values divided by the largest one, so that the normal
// matrix stays well conditioned for spots of any size and depth.
struct Problem {
    // Scaled sample coordinates and values, one entry per sample, in the samples' order.
    std::vector<double> u, v, value;
    // Row-major, backgroundTerms entries per sample.
    std::vector<double> terms;            // each sample's background terms
    // Upper triangle of an nb by nb block, summed once in FitGaussians. The terms depend only on
    // (u, v), so this block is the same for every parameter vector.
    std::vector<double> backgroundNormal; // their block of J^T J
    int spotCount = 0;
    int backgroundTerms = 0;
    // Layout: spot s takes entries s*6 to s*6+5, and the background coefficients follow all spots.
    int parameters() const { return spotCount * kSpotParameters + backgroundTerms; }
};

// The number of monomials of total degree up to `order`: 1, 3, 6 and 10 for orders 0 to 3. The
// largest fits the ten-entry arrays used below.
int termsOfOrder(int order)
{
    return (order + 1) * (order + 2) / 2;
}

// The background's terms at (u, v): 1, u, v, u^2, uv, v^2, u^3, ...
void backgroundTerms(double u, double v, int count, double* out)
{
    // Ordered by degree, so the first termsOfOrder(order) entries are exactly the monomials up to
    // that order. `count` must not exceed 10.
    const double all[10] = {1, u, v, u * u, u * v, v * v, u * u * u, u * u * v, u * v * v, v * v * v};
    for (int k = 0; k < count; ++k)
        out[k] = all[k];
}

// Each spot's (a b; b c) must be positive definite so that it decays in every direction; a = c = b
// = 1 gives determinant 0 and fails. The log amplitude stays under 700 so that exp cannot overflow
// a double. NaN fails too, because the tests are negated comparisons.
bool shapesValid(const Problem& problem, const std::vector<double>& p)
{
    for (int s = 0; s < problem.spotCount; ++s) {
        const double* q = &p[std::size_t(s * kSpotParameters)];
        if (!(q[3] > 0 && q[5] > 0 && q[3] * q[5] - q[4] * q[4] > 0) || !(q[0] < 700))
            return false;
    }
    return std::all_of(p.begin(), p.end(), [](double x) { return std::isfinite(x); });
}

// The sum of squared residuals and, when `normal` is given, the upper
// triangle of J^T J and J^T r. The background's own block of J^T J does
// not change with the parameters: it is the problem's, added at the end.
double evaluate(const Problem& problem, const std::vector<double>& p, std::vector<double>* normal,
                std::vector<double>* gradient, std::vector<double>* residuals = nullptr,
                std::vector<double>* jacobians = nullptr)
{
    const int np = problem.parameters();
    const int nb = problem.backgroundTerms;
    const int firstBackground = problem.spotCount * kSpotParameters;
    if (normal != nullptr) {
        normal->assign(std::size_t(np) * np, 0);
        gradient->assign(std::size_t(np), 0);
    }
    // Holds the current sample's spot derivatives. Only spots in `active` are rewritten for each
    // sample, so the other entries are stale and are read only through `active`.
    std::vector<double> jacobian(static_cast<std::size_t>(firstBackground));
    std::vector<int> active;
    active.reserve(std::size_t(problem.spotCount));
    double cost = 0;
    const bool derivatives = normal != nullptr || jacobians != nullptr;
    const std::size_t n = problem.u.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double u = problem.u[i];
        const double v = problem.v[i];
        const double* terms = &problem.terms[i * std::size_t(nb)];
        double model = 0;
        active.clear();
        for (int s = 0; s < problem.spotCount; ++s) {
            const double* q = &p[std::size_t(s * kSpotParameters)];
            const double du = u - q[1];
            const double dv = v - q[2];
            const double exponent = 0.5 * (q[3] * du * du + 2 * q[4] * du * dv + q[5] * dv * dv);
            if (exponent > kNegligible)
                continue;
            // q[0] is ln A, so this is A times the Gaussian in one exp.
            const double ag = std::exp(q[0] - exponent);
            model += ag;
            if (!derivatives)
                continue;
            double* j = &jacobian[std::size_t(s * kSpotParameters)];
            j[0] = ag;
            // Derivatives of A exp(-exponent): with respect to the centre they are ag times the
            // gradient of the quadratic form, and with respect to a, b, c they are minus ag times
            // the form's coefficient terms.
            j[1] = ag * (q[3] * du + q[4] * dv);
            j[2] = ag * (q[4] * du + q[5] * dv);
            j[3] = -0.5 * ag * du * du;
            j[4] = -ag * du * dv;
            j[5] = -0.5 * ag * dv * dv;
            active.push_back(s);
        }
        for (int k = 0; k < nb; ++k)
            model += p[std::size_t(firstBackground + k)] * terms[k];
        // Model minus sample: the sign GaussianFit::residuals reports.
        const double r = model - problem.value[i];
        cost += r * r;
        if (residuals != nullptr)
            residuals->push_back(r);
        if (jacobians != nullptr) {
            // One row of np entries is appended per sample, left zero for spots skipped as
            // negligible.
            const std::size_t row = jacobians->size();
            jacobians->resize(row + std::size_t(np), 0);
            for (const int s : active)
                for (int k = 0; k < kSpotParameters; ++k)
                    (*jacobians)[row + std::size_t(s * kSpotParameters + k)] =
                        jacobian[std::size_t(s * kSpotParameters + k)];
            for (int k = 0; k < nb; ++k)
                (*jacobians)[row + std::size_t(firstBackground + k)] = terms[k];
        }
        if (normal == nullptr)
            continue;
        double* g = gradient->data();
        double* m = normal->data();
        // Only J^T r for the background is added here. Its J^T J block is the constant one copied
        // in after the loop.
        for (int k = 0; k < nb; ++k)
            g[firstBackground + k] += terms[k] * r;
        // `active` lists spots in increasing order, so each b written here is at least a. Only the
        // upper triangle of the spot rows is filled: within a spot, against later spots, and
        // against the background.
        for (std::size_t x = 0; x < active.size(); ++x)
            for (int ka = 0; ka < kSpotParameters; ++ka) {
                const int a = active[x] * kSpotParameters + ka;
                const double ja = jacobian[std::size_t(a)];
                g[a] += ja * r;
                double* row = m + std::size_t(a) * np;
                for (int kb = ka; kb < kSpotParameters; ++kb)
                    row[a - ka + kb] += ja * jacobian[std::size_t(a - ka + kb)];
                for (std::size_t y = x + 1; y < active.size(); ++y)
                    for (int kb = 0; kb < kSpotParameters; ++kb) {
                        const int b = active[y] * kSpotParameters + kb;
                        row[b] += ja * jacobian[std::size_t(b)];
                    }
                for (int k = 0; k < nb; ++k)
                    row[firstBackground + k] += ja * terms[k];
            }
    }
    if (normal != nullptr) {
        for (int a = 0; a < nb; ++a)
            for (int b = a; b < nb; ++b)
                (*normal)[std::size_t(firstBackground + a) * np + std::size_t(firstBackground + b)] =
                    problem.backgroundNormal[std::size_t(a) * nb + std::size_t(b)];
        // Mirrors the upper triangle into the lower one, which is the only part cholesky reads.
        for (int a = 0; a < np; ++a)
            for (int b = 0; b < a; ++b)
                (*normal)[std::size_t(a) * np + b] = (*normal)[std::size_t(b) * np + a];
    }
    return cost;
}

// In-place Cholesky factor (lower triangle) of a symmetric matrix; false
// unless it is positive definite.
bool cholesky(std::vector<double>& m, int n)
{
    // Fills the lower triangle and diagonal with L column by column and leaves the upper triangle
    // as it was. !(d > 0) also rejects NaN.
    for (int j = 0; j < n; ++j) {
        double d = m[std::size_t(j) * n + j];
        for (int k = 0; k < j; ++k)
            d -= m[std::size_t(j) * n + k] * m[std::size_t(j) * n + k];
        if (!(d > 0))
            return false;
        d = std::sqrt(d);
        m[std::size_t(j) * n + j] = d;
        for (int i = j + 1; i < n; ++i) {
            double s = m[std::size_t(i) * n + j];
            for (int k = 0; k < j; ++k)
                s -= m[std::size_t(i) * n + k] * m[std::size_t(j) * n + k];
            m[std::size_t(i) * n + j] = s / d;
        }
    }
    return true;
}

// Solves L L^T x = b by forward, then back, substitution. b is taken by value, so the caller's
// vector is kept.
std::vector<double> choleskySolve(const std::vector<double>& l, int n, std::vector<double> b)
{
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < i; ++k)
            b[std::size_t(i)] -= l[std::size_t(i) * n + k] * b[std::size_t(k)];
        b[std::size_t(i)] /= l[std::size_t(i) * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k)
            b[std::size_t(i)] -= l[std::size_t(k) * n + i] * b[std::size_t(k)];
        b[std::size_t(i)] /= l[std::size_t(i) * n + i];
    }
    return b;
}

} // namespace

GaussianFit FitGaussians(const std::vector<FitSample>& samples, double centreX, double centreY, double halfSize,
                         const std::vector<GaussianSpot>& start, int backgroundOrder, int iterations)
{
    GaussianFit result;
    Problem problem;
    problem.spotCount = int(start.size());
    // backgroundOrder is clamped to 0 to 3, giving 1 to 10 terms.
    problem.backgroundTerms = termsOfOrder(std::clamp(backgroundOrder, 0, 3));
    const int np = problem.parameters();
    // Needs at least np + 3 samples, so dof below is at least 3. No start spots, or a non-positive
    // halfSize, returns an unsettled result.
    if (start.empty() || int(samples.size()) <= np + 2 || !(halfSize > 0))
        return result;
    // The largest magnitude among sample values and start amplitudes, so that scaled values lie
    // within [-1, 1]. If everything is zero, the scale is 1.
    double scale = 0;
    for (const FitSample& s : samples)
        scale = std::max(scale, std::fabs(s.value));
    for (const GaussianSpot& s : start)
        scale = std::max(scale, std::fabs(s.amplitude));
    if (!(scale > 0))
        scale = 1;
    const int nb = problem.backgroundTerms;
    problem.backgroundNormal.assign(std::size_t(nb) * nb, 0);
    for (const FitSample& s : samples) {
        // For example, with halfSize 8, a sample 4 px right of the centre gets u = 0.5.
        const double u = (s.x - centreX) / halfSize;
        const double v = (s.y - centreY) / halfSize;
        problem.u.push_back(u);
        problem.v.push_back(v);
        problem.value.push_back(s.value / scale);
        double terms[10];
        backgroundTerms(u, v, nb, terms);
        problem.terms.insert(problem.terms.end(), terms, terms + nb);
        for (int a = 0; a < nb; ++a)
            for (int b = a; b < nb; ++b)
                problem.backgroundNormal[std::size_t(a) * nb + std::size_t(b)] += terms[a] * terms[b];
    }
    std::vector<double> p(std::size_t(np), 0);
    const double h2 = halfSize * halfSize;
    for (int s = 0; s < problem.spotCount; ++s) {
        const GaussianSpot& g = start[std::size_t(s)];
        double* q = &p[std::size_t(s * kSpotParameters)];
        // A start amplitude of zero or below is floored at 1e-12 of scale, giving q[0] = ln 1e-12
        // ≈ -27.6 instead of a non-finite log.
        q[0] = std::log(std::max(g.amplitude, 1e-12 * scale) / scale);
        q[1] = (g.x - centreX) / halfSize;
        q[2] = (g.y - centreY) / halfSize;
        // Because du = dx / halfSize, a dx^2 equals a h^2 du^2. For example, a = 0.25 px^-2 with
        // halfSize 8 becomes 16.
        q[3] = g.a * h2;
        q[4] = g.b * h2;
        q[5] = g.c * h2;
    }
    if (!shapesValid(problem, p))
        return result;

    std::vector<double> normal, gradient;
    double cost = evaluate(problem, p, &normal, &gradient);
    double lambda = 1e-3;
    bool converged = false;
    for (int iteration = 0; iteration < iterations && !converged; ++iteration) {
        std::vector<double> damped = normal;
        for (int a = 0; a < np; ++a)
            damped[std::size_t(a) * np + a] *= 1 + lambda;
        std::vector<double> step;
        // If the damped matrix does not factor, step stays empty, so the trial cost is infinite
        // and lambda rises.
        if (cholesky(damped, np)) {
            std::vector<double> minus(gradient.size());
            for (std::size_t a = 0; a < gradient.size(); ++a)
                minus[a] = -gradient[a];
            step = choleskySolve(damped, np, minus);
        }
        std::vector<double> trial = p;
        for (std::size_t a = 0; a < step.size(); ++a)
            trial[a] += step[a];
        const double trialCost =
            !step.empty() && shapesValid(problem, trial) ? evaluate(problem, trial, nullptr, nullptr) : INFINITY;
        if (trialCost < cost) {
            // Converged once a kept step improves the cost by no more than a relative 1e-8.
            converged = cost - trialCost <= 1e-8 * cost;
            p = trial;
            cost = evaluate(problem, p, &normal, &gradient);
            // Success lowers the damping towards Gauss-Newton, with a floor at 1e-10.
            lambda = std::max(lambda / 10, 1e-10);
        } else {
            // No step lowers the cost any more: this is the minimum.
            lambda *= 10;
            // Damping this large shrinks steps towards tiny gradient steps. If even those fail,
            // the fit is taken as converged.
            converged = lambda > 1e8;
        }
    }
    // Running out of iterations before converging gives an unsettled result.
    if (!converged || !shapesValid(problem, p))
        return result;

    // Covariance: the larger of the inverse normal matrix scaled by the
    // residual variance and the sandwich (J^T J)^-1 (sum r^2 J J^T)
    // (J^T J)^-1 with n / (n - p). The sandwich holds where the noise grows
    // with the light (photon noise); on small windows it runs low, where
    // the plain form holds.
    std::vector<double> factor = normal;
    // Factors the undamped normal matrix at the final parameters.
    if (!cholesky(factor, np))
        return result;
    std::vector<double> residuals, jacobians;
    residuals.reserve(samples.size());
    jacobians.reserve(samples.size() * std::size_t(np));
    evaluate(problem, p, nullptr, nullptr, &residuals, &jacobians);
    const double dof = double(samples.size()) - np;
    auto varianceOf = [&](int index) {
        std::vector<double> e(std::size_t(np), 0);
        e[std::size_t(index)] = 1;
        // The column of (J^T J)^-1 for this parameter. Its entry at `index` is that parameter's
        // plain variance factor.
        const std::vector<double> column = choleskySolve(factor, np, e);
        double sum = 0;
        for (std::size_t i = 0; i < residuals.size(); ++i) {
            double projection = 0;
            for (int k = 0; k < np; ++k)
                projection += jacobians[i * std::size_t(np) + std::size_t(k)] * column[std::size_t(k)];
            sum += residuals[i] * residuals[i] * projection * projection;
        }
        return std::max(sum * double(samples.size()) / dof, column[std::size_t(index)] * cost / dof);
    };
    // The variance is of ln A, so A's standard uncertainty is A times that of ln A, then scaled
    // back to sample units.
    result.uAmplitude = std::sqrt(varianceOf(0)) * std::exp(p[0]) * scale;
    // Centre uncertainties come back from window units to pixels.
    result.uX = std::sqrt(varianceOf(1)) * halfSize;
    result.uY = std::sqrt(varianceOf(2)) * halfSize;
    result.residualRms = std::sqrt(cost / double(samples.size())) * scale;
    for (int s = 0; s < problem.spotCount; ++s) {
        const double* q = &p[std::size_t(s * kSpotParameters)];
        // Shape coefficients come back to px^-2 by dividing by h^2, the reverse of the start.
        result.spots.push_back({std::exp(q[0]) * scale, centreX + q[1] * halfSize, centreY + q[2] * halfSize, q[3] / h2,
                                q[4] / h2, q[5] / h2});
    }
    // The constant term, which is the background at u = v = 0, the window's centre.
    result.background = p[std::size_t(problem.spotCount * kSpotParameters)] * scale;
    result.residuals = std::move(residuals);
    for (double& r : result.residuals)
        r *= scale;
    // Settled only when both centre uncertainties are finite.
    result.settled = std::isfinite(result.uX) && std::isfinite(result.uY);
    return result;
}

} // namespace logic
