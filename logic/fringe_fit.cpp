#include "logic/fringe_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numeric>

namespace logic {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxParameters = 7;

struct Geometry {
    double lambda = 0, screen = 0, along = 1;
    double middle = 0, half = 1; // of the line, for the background's slope
};

// The models' parameters:
//   single:   s0, a, A, B0, B1
//   double:   s0, a, d, phase, A, B0, B1
//   periodic: P, phase, A, B0, B1
int parameterCount(FringeModel model)
{
    return model == FringeModel::Double ? 7 : 5;
}

// The model at s and, when `gradient` is given, its derivatives.
double evaluate(FringeModel model, const Geometry& g, const double* p, double s, double* gradient)
{
    const int n = parameterCount(model);
    const double x = (s - g.middle) / g.half;
    if (model == FringeModel::Periodic) {
        const double z = kPi * s / p[0] + p[1];
        const double c2 = std::cos(2 * z);
        const double h = 0.5 * (1 + c2), dh = gradient ? -std::sin(2 * z) : 0;
        if (gradient) {
            gradient[0] = p[2] * dh * (-kPi * s / (p[0] * p[0]));
            gradient[1] = p[2] * dh;
            gradient[2] = h;
            gradient[3] = 1;
            gradient[4] = x;
        }
        return p[2] * h + p[3] + p[4] * x;
    }
    const double u = (s - p[0]) * g.along;
    const double r = std::sqrt(u * u + g.screen * g.screen);
    const double alpha = u / r;
    const double dAlpha = -g.along * g.screen * g.screen / (r * r * r); // d alpha / d s0
    const double ka = kPi * p[1] / g.lambda;
    const double t = ka * alpha;
    // sinc t = sin t / t and its slope (t cos t - sin t) / t^2, by series near 0.
    double sc = 1, slope = 0;
    if (std::abs(t) < 1e-4) {
        sc = 1 - t * t / 6;
        slope = -t / 3;
    } else {
        const double st = std::sin(t), ct = std::cos(t);
        sc = st / t;
        slope = (ct - sc) / t;
    }
    const double envelope = sc * sc, dEnvelope = 2 * sc * slope;
    double fringe = 1, dFringe = 0, kd = 0;
    if (model == FringeModel::Double) {
        kd = kPi * p[2] / g.lambda;
        const double z2 = 2 * (kd * alpha + p[3]);
        fringe = 0.5 * (1 + std::cos(z2));
        dFringe = -std::sin(z2);
    }
    const double amplitude = p[n - 3];
    if (gradient) {
        gradient[0] = amplitude * (dEnvelope * ka * fringe + envelope * dFringe * kd) * dAlpha;
        gradient[1] = amplitude * dEnvelope * (kPi / g.lambda) * alpha * fringe;
        if (model == FringeModel::Double) {
            gradient[2] = amplitude * envelope * dFringe * (kPi / g.lambda) * alpha;
            gradient[3] = amplitude * envelope * dFringe;
        }
        gradient[n - 3] = envelope * fringe;
        gradient[n - 2] = 1;
        gradient[n - 1] = x;
    }
    return amplitude * envelope * fringe + p[n - 2] + p[n - 1] * x;
}

// The camera's pixel (a box of variance 1/12 px^2 along any direction)
// and the interpolation between pixel centres blur the fringes; the model
// is blurred alike, by three points 1 px apart whose variance is theirs.
constexpr double kPixelBlur = 1.0 / 12;

struct Data {
    std::vector<double> s, y, w; // w: the outer points' weight
    // Where the samples lie on a grid of `step` with a pixel a whole
    // number `reach` of steps, and densely: each sample's grid index, so
    // that the model is evaluated once a grid point rather than three
    // times a sample (its blur's neighbours are grid points too).
    double step = 0;
    long reach = 0;
    std::vector<long> index;
};

double blurred(FringeModel model, const Geometry& g, const double* p, double s, double w, double* gradient)
{
    if (!gradient)
        return (1 - 2 * w) * evaluate(model, g, p, s, nullptr) +
               w * (evaluate(model, g, p, s - 1, nullptr) + evaluate(model, g, p, s + 1, nullptr));
    const int n = parameterCount(model);
    double left[kMaxParameters], right[kMaxParameters];
    const double value = (1 - 2 * w) * evaluate(model, g, p, s, gradient) +
                         w * (evaluate(model, g, p, s - 1, left) + evaluate(model, g, p, s + 1, right));
    for (int k = 0; k < n; ++k)
        gradient[k] = (1 - 2 * w) * gradient[k] + w * (left[k] + right[k]);
    return value;
}

using Gradient = std::array<double, kMaxParameters>;

// The blurred model at every sample of `data` and, when `gradients` is
// given, its derivatives there.
void modelAtSamples(FringeModel model, const Geometry& g, const double* p, const Data& data,
                    std::vector<double>& values, std::vector<Gradient>* gradients)
{
    const std::size_t count = data.s.size();
    values.resize(count);
    if (gradients)
        gradients->resize(count);
    if (data.reach == 0 || count == 0) {
        for (std::size_t i = 0; i < count; ++i)
            values[i] = blurred(model, g, p, data.s[i], data.w[i], gradients ? (*gradients)[i].data() : nullptr);
        return;
    }
    const int n = parameterCount(model);
    const long low = data.index.front() - data.reach, high = data.index.back() + data.reach;
    thread_local std::vector<double> grid;
    thread_local std::vector<Gradient> gridGradients;
    grid.resize(static_cast<std::size_t>(high - low + 1));
    if (gradients)
        gridGradients.resize(grid.size());
    for (long k = low; k <= high; ++k)
        grid[std::size_t(k - low)] =
            evaluate(model, g, p, k * data.step, gradients ? gridGradients[std::size_t(k - low)].data() : nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = std::size_t(data.index[i] - low), reach = std::size_t(data.reach);
        const double w = data.w[i];
        values[i] = (1 - 2 * w) * grid[at] + w * (grid[at - reach] + grid[at + reach]);
        if (gradients)
            for (int k = 0; k < n; ++k)
                (*gradients)[i][k] = (1 - 2 * w) * gridGradients[at][k] +
                                     w * (gridGradients[at - reach][k] + gridGradients[at + reach][k]);
    }
}

// Marks `data` as on the grid of `step` where its samples are, densely.
void indexOnGrid(Data& data, double step)
{
    data.reach = 0;
    data.index.clear();
    const double perPixel = 1 / step;
    if (data.s.empty() || !(step > 0) || std::abs(perPixel - std::round(perPixel)) > 1e-9)
        return;
    std::vector<long> index(data.s.size());
    for (std::size_t i = 0; i < data.s.size(); ++i) {
        const double k = data.s[i] / step;
        if (std::abs(k - std::round(k)) > 1e-6)
            return;
        index[i] = std::lround(k);
    }
    // Sparse samples cost more by the grid than one by one.
    if (double(index.back() - index.front()) > 1.5 * double(index.size()))
        return;
    data.step = step;
    data.reach = std::lround(perPixel);
    data.index = std::move(index);
}

using Parameters = std::array<double, kMaxParameters>;
using Matrix = std::array<std::array<double, kMaxParameters>, kMaxParameters>;

// Solves m x = b in place by Gaussian elimination with pivoting; false
// when m is singular.
bool solve(Matrix m, std::array<double, kMaxParameters>& b, int n)
{
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::abs(m[r][c]) > std::abs(m[pivot][c]))
                pivot = r;
        if (!(std::abs(m[pivot][c]) > 0))
            return false;
        std::swap(m[c], m[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < n; ++r) {
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < n; ++k)
                m[r][k] -= f * m[c][k];
            b[r] -= f * b[c];
        }
    }
    for (int c = n - 1; c >= 0; --c) {
        for (int k = c + 1; k < n; ++k)
            b[c] -= m[c][k] * b[k];
        b[c] /= m[c][c];
    }
    return std::isfinite(std::accumulate(b.begin(), b.begin() + n, 0.0));
}

struct Solution {
    bool settled = false;
    Parameters p{};
    double chiSquare = 0; // sum of squared residuals
    Matrix normal{};      // J^T J at the solution
};

double sumOfSquares(FringeModel model, const Geometry& g, const Data& data, const Parameters& p)
{
    thread_local std::vector<double> values;
    modelAtSamples(model, g, p.data(), data, values, nullptr);
    double sum = 0;
    for (std::size_t i = 0; i < data.s.size(); ++i) {
        const double r = data.y[i] - values[i];
        sum += r * r;
    }
    return std::isfinite(sum) ? sum : HUGE_VAL;
}

// Levenberg-Marquardt from `start`.
Solution levenbergMarquardt(FringeModel model, const Geometry& g, const Data& data, Parameters start, int iterations,
                            double tolerance)
{
    const int n = parameterCount(model);
    Solution best;
    best.p = start;
    best.chiSquare = sumOfSquares(model, g, data, start);
    double damping = 1e-3;
    std::vector<double> values;
    std::vector<Gradient> gradients;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        Matrix normal{};
        std::array<double, kMaxParameters> rhs{};
        modelAtSamples(model, g, best.p.data(), data, values, &gradients);
        for (std::size_t i = 0; i < data.s.size(); ++i) {
            const double r = data.y[i] - values[i];
            const double* gradient = gradients[i].data();
            for (int a = 0; a < n; ++a) {
                rhs[a] += gradient[a] * r;
                for (int b = 0; b <= a; ++b)
                    normal[a][b] += gradient[a] * gradient[b];
            }
        }
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b)
                normal[a][b] = normal[b][a];
        best.normal = normal;
        bool improved = false;
        while (damping < 1e12) {
            Matrix damped = normal;
            for (int a = 0; a < n; ++a)
                damped[a][a] += damping * std::max(normal[a][a], 1e-300);
            std::array<double, kMaxParameters> step = rhs;
            if (solve(damped, step, n)) {
                // A step lost in the parameters' rounding cannot lower the
                // sum: the minimum, without damping on to 1e12 for it.
                bool negligible = true;
                for (int a = 0; a < n; ++a)
                    negligible = negligible && std::abs(step[a]) <= 1e-12 * std::max(std::abs(best.p[a]), 1e-9);
                if (negligible)
                    break;
                Parameters trial = best.p;
                for (int a = 0; a < n; ++a)
                    trial[a] += step[a];
                const double chi = sumOfSquares(model, g, data, trial);
                if (chi < best.chiSquare) {
                    const double gain = best.chiSquare - chi;
                    best.p = trial;
                    const double previous = best.chiSquare;
                    best.chiSquare = chi;
                    damping = std::max(damping / 10, 1e-12);
                    improved = true;
                    if (gain <= tolerance * previous)
                        best.settled = true;
                    break;
                }
            }
            damping *= 10;
        }
        if (!improved) {
            best.settled = true; // no step lowers the sum: a minimum
            break;
        }
        if (best.settled)
            break;
    }
    return best;
}

// Radix-2 FFT, size a power of two.
void fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w(std::cos(-2 * kPi / len), std::sin(-2 * kPi / len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wn(1);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wn *= w;
            }
        }
    }
}

struct Peak {
    double frequency = 0, power = 0;
};

// The strongest frequencies of `value` over the uniformly spread
// coordinate `coordinate` (increasing), between fLow and fHigh cycles per
// unit of it, strongest first.
std::vector<Peak> spectrumPeaks(const std::vector<double>& coordinate, const std::vector<double>& value, double fLow,
                                double fHigh)
{
    std::vector<Peak> peaks;
    const std::size_t n = coordinate.size();
    if (n < 8)
        return peaks;
    const double lo = coordinate.front(), hi = coordinate.back();
    if (!(hi > lo))
        return peaks;
    std::size_t m = 1;
    while (m < n)
        m <<= 1;
    const double delta = (hi - lo) / (m - 1);
    std::vector<double> even(m);
    std::size_t j = 0;
    for (std::size_t k = 0; k < m; ++k) {
        const double c = lo + k * delta;
        while (j + 2 < n && coordinate[j + 1] < c)
            ++j;
        const double span = coordinate[j + 1] - coordinate[j];
        const double f = span > 0 ? std::clamp((c - coordinate[j]) / span, 0.0, 1.0) : 0;
        even[k] = value[j] + f * (value[j + 1] - value[j]);
    }
    const double mean = std::accumulate(even.begin(), even.end(), 0.0) / m;
    std::vector<std::complex<double>> a(4 * m);
    for (std::size_t k = 0; k < m; ++k)
        a[k] = (even[k] - mean) * (0.5 - 0.5 * std::cos(2 * kPi * k / (m - 1)));
    fft(a);
    const double binWidth = 1 / (a.size() * delta);
    std::vector<double> power(a.size() / 2);
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm(a[k]);
    const std::size_t first = std::max<std::size_t>(2, static_cast<std::size_t>(fLow / binWidth));
    const std::size_t last = std::min(power.size() - 2, static_cast<std::size_t>(fHigh / binWidth));
    for (std::size_t k = first; k <= last && k < power.size() - 1; ++k) {
        if (!(power[k] > power[k - 1] && power[k] >= power[k + 1]))
            continue;
        // Parabola through the logarithms of the three bins.
        const double l0 = std::log(power[k - 1] + 1e-300), l1 = std::log(power[k]), l2 = std::log(power[k + 1] + 1e-300);
        const double denominator = l0 - 2 * l1 + l2;
        const double shift = denominator < 0 ? std::clamp(0.5 * (l0 - l2) / denominator, -0.5, 0.5) : 0;
        peaks.push_back({(k + shift) * binWidth, power[k]});
    }
    std::sort(peaks.begin(), peaks.end(), [](const Peak& a, const Peak& b) { return a.power > b.power; });
    return peaks;
}

// The phase 2 psi of value ~ cos(2 pi f c + 2 psi).
double phaseAt(const std::vector<double>& coordinate, const std::vector<double>& value, double f)
{
    double c = 0, s = 0;
    for (std::size_t i = 0; i < coordinate.size(); ++i) {
        c += value[i] * std::cos(2 * kPi * f * coordinate[i]);
        s += value[i] * std::sin(2 * kPi * f * coordinate[i]);
    }
    return std::atan2(-s, c);
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    const std::size_t k = std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()));
    std::nth_element(values.begin(), values.begin() + k, values.end());
    return values[k];
}

// The noise of one sample: the scatter of each sample about the mean of
// its neighbours 2 px away (beyond the interpolation's reach, so that
// their noise is independent), robust so that the fringes' own curvature
// counts little; never below the levels' rounding.
double measureNoise(const Profile& profile)
{
    const auto& samples = profile.samples;
    const double floor = profile.levelStep / std::sqrt(12.0 * profile.rows);
    const std::size_t m = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(2 / profile.step)));
    std::vector<double> scatter;
    for (std::size_t i = m; i + m < samples.size(); ++i)
        if (!samples[i].saturated && !samples[i - m].saturated && !samples[i + m].saturated)
            scatter.push_back(std::abs(samples[i].level - 0.5 * (samples[i - m].level + samples[i + m].level)));
    if (scatter.empty())
        return floor;
    return std::max(floor, 1.4826 * percentile(scatter, 0.5) / std::sqrt(1.5));
}

// How many samples the residuals' correlation spans: 1 + 2 sum of their
// autocorrelation up to its first non-positive lag.
double correlationLength(const std::vector<double>& residuals)
{
    const std::size_t n = residuals.size();
    double zero = 0;
    for (double r : residuals)
        zero += r * r;
    if (!(zero > 0))
        return 1;
    double length = 1;
    for (std::size_t lag = 1; lag < n / 4; ++lag) {
        double sum = 0;
        for (std::size_t i = 0; i + lag < n; ++i)
            sum += residuals[i] * residuals[i + lag];
        const double rho = sum / zero;
        if (rho <= 0)
            break;
        length += 2 * rho;
    }
    return length;
}

struct Candidate {
    Solution solution;
    FringeModel model;
};

// Starting points for a model, from the profile's spectrum in the
// coordinate where its fringes are evenly spread.
std::vector<Parameters> starts(FringeModel model, const Geometry& g, const Data& data, double centre, double background,
                               double height)
{
    std::vector<Parameters> out;
    const std::size_t n = data.s.size();
    if (model == FringeModel::Periodic) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i)
            v[i] = data.y[i] - background;
        const double length = data.s.back() - data.s.front();
        for (const Peak& peak : spectrumPeaks(data.s, v, 1.5 / length, 1 / 2.5)) {
            const double period = 1 / peak.frequency;
            const double phase = 0.5 * phaseAt(data.s, v, peak.frequency);
            out.push_back({period, phase, height, background, 0, 0, 0});
            if (out.size() == 3)
                break;
        }
        return out;
    }
    // (level - background) alpha^2 is sin^2 (pi a alpha / lambda) for a
    // single slit, times cos^2 (pi d alpha / lambda + phase) for a double.
    std::vector<double> alpha(n), v(n);
    double scale = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double u = (data.s[i] - centre) * g.along;
        alpha[i] = u / std::sqrt(u * u + g.screen * g.screen);
        scale = std::max(scale, std::abs(alpha[i]));
    }
    if (!(scale > 0))
        return out;
    for (std::size_t i = 0; i < n; ++i)
        v[i] = (data.y[i] - background) * (alpha[i] / scale) * (alpha[i] / scale);
    const double span = alpha.back() - alpha.front();
    // At least a cycle and a half across the line; at most one per 2.5 px.
    const double pxPerAlpha = (data.s.back() - data.s.front()) / span;
    const std::vector<Peak> peaks = spectrumPeaks(alpha, v, 1.5 / span, pxPerAlpha / 2.5);
    if (peaks.empty())
        return out;
    if (model == FringeModel::Single) {
        for (std::size_t k = 0; k < std::min<std::size_t>(3, peaks.size()); ++k)
            out.push_back({centre, g.lambda * peaks[k].frequency, height, background, 0, 0, 0});
        return out;
    }
    // The two strongest distinct frequencies: the slit width's and the
    // separation's (the separation the larger).
    for (std::size_t k = 0; k < std::min<std::size_t>(3, peaks.size()); ++k)
        for (std::size_t l = k + 1; l < std::min<std::size_t>(4, peaks.size()); ++l) {
            const double f1 = std::min(peaks[k].frequency, peaks[l].frequency);
            const double f2 = std::max(peaks[k].frequency, peaks[l].frequency);
            if (f2 < 1.1 * f1)
                continue;
            const double phase = 0.5 * phaseAt(alpha, v, f2);
            out.push_back({centre, g.lambda * f1, g.lambda * f2, phase, height, background, 0});
        }
    return out;
}

// Every few samples, so that trying starts and models costs little.
Data coarseOf(const Data& data)
{
    const std::size_t every = std::max<std::size_t>(1, data.s.size() / 400);
    Data coarse;
    for (std::size_t i = 0; i < data.s.size(); i += every) {
        coarse.s.push_back(data.s[i]);
        coarse.y.push_back(data.y[i]);
        coarse.w.push_back(data.w[i]);
    }
    return coarse;
}

// The best of the model's starts, fitted on `coarse`.
Candidate fitModel(FringeModel model, const Geometry& g, const Data& coarse, double centre, double background,
                   double height)
{
    Candidate best{{}, model};
    best.solution.chiSquare = HUGE_VAL;
    for (const Parameters& trial : starts(model, g, coarse, centre, background, height)) {
        const Solution s = levenbergMarquardt(model, g, coarse, trial, 30, 1e-9);
        if (s.chiSquare < best.solution.chiSquare)
            best.solution = s;
    }
    return best;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

} // namespace

const char* FringeModelName(FringeModel model)
{
    switch (model) {
    case FringeModel::Single: return "single";
    case FringeModel::Double: return "double";
    case FringeModel::Periodic: return "periodic";
    }
    return "";
}

std::optional<FringeModel> FringeModelNamed(const std::string& name)
{
    for (FringeModel m : {FringeModel::Single, FringeModel::Double, FringeModel::Periodic})
        if (name == FringeModelName(m))
            return m;
    return std::nullopt;
}

std::string FringeMisfitText(const FringeFit& fit)
{
    const char* names[] = {"single-slit", "double-slit", "periodic"};
    return std::string("The profile fits the ") + names[static_cast<int>(fit.model)] + " model poorly (χ²/dof = " +
           number(fit.chiSquarePerDof) + ")";
}

std::string FringeTiltText(const FringeFit& fit)
{
    return "The fringes' spacing changes along the line, as on a screen turned about them (" +
           number(std::abs(fit.tiltDeg) / fit.uTiltDeg) + " σ): the fit takes the screen as square to the beam";
}

std::string FringeFlagText(const FringeFit& fit)
{
    std::string text = fit.misfit ? FringeMisfitText(fit) : std::string();
    if (fit.tiltFlagged)
        text += (text.empty() ? "" : "; ") + FringeTiltText(fit);
    return text;
}

FringeFit FitFringes(const Profile& profile, const Calibration& calibration, std::optional<FringeModel> chosen,
                     double alongNormal)
{
    FringeFit fit;
    Data data;
    // Near the top a camera's level is cut off by the noise as well as
    // by the light: samples within four pixel deviations of the lowest
    // saturated level are left out too.
    fit.noise = measureNoise(profile);
    const double cut = profile.top - 4 * fit.noise * std::sqrt(double(profile.rows));
    std::vector<bool> left(profile.samples.size());
    for (std::size_t i = 0; i < profile.samples.size(); ++i)
        left[i] = profile.samples[i].saturated || profile.samples[i].level >= cut;
    for (std::size_t i = 0; i < profile.samples.size(); ++i)
        if (!left[i]) {
            data.s.push_back(profile.samples[i].position);
            data.y.push_back(profile.samples[i].level);
            data.w.push_back(0.5 * (kPixelBlur + (profile.blur.empty() ? 0 : profile.blur[i])));
        }
    indexOnGrid(data, profile.step);
    if (data.s.size() < 16 || !(calibration.screenDistance > 0) || !(calibration.wavelength > 0))
        return fit;
    Geometry g;
    g.lambda = calibration.wavelength;
    g.screen = calibration.screenDistance;
    g.along = alongNormal;
    g.middle = 0.5 * (profile.samples.front().position + profile.samples.back().position);
    g.half = std::max(1.0, 0.5 * (profile.samples.back().position - profile.samples.front().position));

    // The pattern's centre: the middle of its saturated core, else its
    // brightest point smoothed over a few pixels.
    double centre = 0;
    {
        std::size_t bestStart = 0, bestLength = 0;
        for (std::size_t i = 0; i < profile.samples.size();) {
            std::size_t j = i;
            while (j < profile.samples.size() && profile.samples[j].saturated)
                ++j;
            if (j - i > bestLength) {
                bestLength = j - i;
                bestStart = i;
            }
            i = j + 1;
        }
        if (bestLength > 0) {
            centre = 0.5 * (profile.samples[bestStart].position + profile.samples[bestStart + bestLength - 1].position);
        } else {
            const std::size_t w = std::max<std::size_t>(1, static_cast<std::size_t>(2 / profile.step));
            double brightest = -HUGE_VAL;
            for (std::size_t i = w; i + w < data.s.size(); ++i) {
                double sum = 0;
                for (std::size_t k = i - w; k <= i + w; ++k)
                    sum += data.y[k];
                if (sum > brightest) {
                    brightest = sum;
                    centre = data.s[i];
                }
            }
        }
    }
    const double background = percentile(data.y, 0.02);
    const double height = std::max(percentile(data.y, 0.999) - background, profile.levelStep);

    Candidate result{{}, chosen.value_or(FringeModel::Single)};
    const double dofBase = static_cast<double>(data.s.size());
    const Data coarse = coarseOf(data);
    auto reduced = [&](const Candidate& c) {
        return c.solution.chiSquare / std::max(1.0, double(coarse.s.size()) - parameterCount(c.model)) /
               (fit.noise * fit.noise);
    };
    if (chosen) {
        result = fitModel(*chosen, g, coarse, centre, background, height);
    } else {
        const Candidate single = fitModel(FringeModel::Single, g, coarse, centre, background, height);
        const Candidate twin = fitModel(FringeModel::Double, g, coarse, centre, background, height);
        const double rs = reduced(single), rd = reduced(twin);
        const bool fringesInside = std::abs(twin.solution.p[2]) > 1.2 * std::abs(twin.solution.p[1]);
        if (twin.solution.settled && fringesInside && rd < 0.5 * rs) {
            result = twin;
            fit.modelReason = "double slit: fringes under the envelope explain the light (χ²/dof " + number(rd) +
                              " against " + number(rs) + " for a single slit)";
        } else {
            result = single;
            fit.modelReason = "single slit: no fringes under its envelope (χ²/dof " + number(rs) +
                              "; a double slit's " + number(rd) + ")";
        }
        const double rr = reduced(result);
        if (rr > kFringeMisfitRatio) {
            const Candidate periodic = fitModel(FringeModel::Periodic, g, coarse, centre, background, height);
            const double rp = reduced(periodic);
            if (periodic.solution.settled && rp <= kFringeMisfitRatio && rp < 0.5 * rr) {
                result = periodic;
                fit.modelReason = "periodic: neither slit fits (χ²/dof " + number(rs) + " and " + number(rd) +
                                  ") and a plain periodic fringe does (" + number(rp) + ")";
            }
        }
    }
    if (!std::isfinite(result.solution.chiSquare))
        return fit;
    // The model chosen, fitted on every sample.
    result.solution = levenbergMarquardt(result.model, g, data, result.solution.p, 100, 1e-8);

    const FringeModel model = result.model;
    const int n = parameterCount(model);
    const Parameters& p = result.solution.p;
    fit.model = model;
    fit.settled = result.solution.settled;
    fit.samplesUsed = static_cast<int>(data.s.size());

    fit.curve.resize(profile.samples.size());
    fit.residuals.assign(profile.samples.size(), 0);
    std::vector<double> used;
    used.reserve(data.s.size());
    for (std::size_t i = 0; i < profile.samples.size(); ++i) {
        const double w = 0.5 * (kPixelBlur + (profile.blur.empty() ? 0 : profile.blur[i]));
        fit.curve[i] = blurred(model, g, p.data(), profile.samples[i].position, w, nullptr);
        if (!left[i]) {
            fit.residuals[i] = profile.samples[i].level - fit.curve[i];
            used.push_back(fit.residuals[i]);
        }
    }
    const double dof = std::max(1.0, dofBase - n);
    const double variance = result.solution.chiSquare / dof;
    fit.chiSquarePerDof = variance / (fit.noise * fit.noise);
    fit.misfit = fit.chiSquarePerDof > kFringeMisfitRatio;
    fit.correlation = correlationLength(used);

    // Covariance (J^T J)^-1 J^T S J (J^T J)^-1 with S the residuals'
    // covariance as they show it: honest where the
    // residuals are correlated (the sampling, speckle), uneven (speckle is
    // brightest where the light is) or a misfit's (widened by about
    // sqrt(chi2/dof)).
    Matrix inverse{};
    for (int k = 0; k < n; ++k) {
        std::array<double, kMaxParameters> unit{};
        unit[k] = 1;
        if (!solve(result.solution.normal, unit, n)) {
            fit.settled = false;
            return fit;
        }
        for (int j = 0; j < n; ++j)
            inverse[j][k] = unit[j];
    }
    // The residuals' own structure: their deviation, as it grows with the
    // light (speckle and shot noise are brightest where the fringes are)
    // and where the model misses (over 20 px), and their correlation from
    // lag to lag, estimated on all of them.
    const std::size_t count = data.s.size();
    std::vector<double> residual(count), deviation(count);
    std::vector<Gradient> gradients;
    {
        std::vector<double> values;
        modelAtSamples(model, g, p.data(), data, values, &gradients);
        for (std::size_t i = 0; i < count; ++i)
            residual[i] = data.y[i] - values[i];
    }
    {
        const std::size_t half = std::max<std::size_t>(8, static_cast<std::size_t>(10 / profile.step));
        std::vector<double> running(count + 1, 0);
        for (std::size_t i = 0; i < count; ++i)
            running[i + 1] = running[i] + residual[i] * residual[i];
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t from = i > half ? i - half : 0, to = std::min(count, i + half + 1);
            deviation[i] = (running[to] - running[from]) / double(to - from);
        }
        // By the fringes' light above the background: bins of equal count.
        std::vector<double> light(count);
        for (std::size_t i = 0; i < count; ++i)
            light[i] = gradients[i][n - 3]; // the model's shape, 0 to 1
        std::vector<std::size_t> order(count);
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return light[a] < light[b]; });
        const std::size_t bins = std::clamp<std::size_t>(count / 64, 1, 16);
        for (std::size_t b = 0; b < bins; ++b) {
            const std::size_t from = b * count / bins, to = (b + 1) * count / bins;
            double sum = 0;
            for (std::size_t k = from; k < to; ++k)
                sum += residual[order[k]] * residual[order[k]];
            const double level = sum / double(std::max<std::size_t>(1, to - from));
            for (std::size_t k = from; k < to; ++k)
                deviation[order[k]] = std::max(deviation[order[k]], level);
        }
        for (double& d : deviation)
            d = std::sqrt(std::max(d, 1e-300));
    }
    std::vector<double> rho{1};
    {
        double zero = 0;
        for (std::size_t i = 0; i < count; ++i)
            zero += std::pow(residual[i] / deviation[i], 2);
        const double significant = 2 / std::sqrt(double(count));
        // Lags up to 50 px: a longer correlation is a misfit's, flagged.
        const std::size_t longest = std::min(count / 4, static_cast<std::size_t>(50 / profile.step));
        for (std::size_t lag = 1; lag < longest; ++lag) {
            double sum = 0;
            for (std::size_t i = 0; i + lag < count; ++i)
                sum += residual[i] / deviation[i] * residual[i + lag] / deviation[i + lag];
            const double r = sum / zero;
            if (r < significant)
                break;
            rho.push_back(r);
        }
    }
    const double small = dofBase / dof; // for the parameters fitted
    // Each parameter's variance c^T J^T S J c, c its column of (J^T J)^-1,
    // summed as the projections q = c . J of the samples. The residuals'
    // correlation is weighed where the parameter is sensitive: speckle is
    // correlated where the light is, the dark tails' noise hardly at all,
    // and the tails are most of the samples.
    const std::size_t longest = std::min(count / 4, static_cast<std::size_t>(50 / profile.step));
    std::array<double, kMaxParameters> uncertainty{};
    std::vector<double> q(count), a(count);
    for (int k = 0; k < n; ++k) {
        for (std::size_t i = 0; i < count; ++i) {
            double projection = 0;
            for (int c = 0; c < n; ++c)
                projection += inverse[c][k] * gradients[i][c];
            q[i] = projection * deviation[i];
            a[i] = projection * residual[i];
        }
        double zero = 0, fourth = 0;
        for (double x : a) {
            zero += x * x;
            fourth += x * x * x * x;
        }
        std::vector<double> weighted{1};
        if (zero > 0 && fourth > 0) {
            const double significant = 2 / std::sqrt(zero * zero / fourth);
            for (std::size_t lag = 1; lag < longest; ++lag) {
                double sum = 0;
                for (std::size_t i = 0; i + lag < count; ++i)
                    sum += a[i] * a[i + lag];
                const double r = sum / zero;
                if (r < significant)
                    break;
                weighted.push_back(r);
            }
        }
        // The longer of the two at each lag: neither is to be trusted to see less.
        std::vector<double> correlation(std::max(rho.size(), weighted.size()), 0);
        for (std::size_t lag = 0; lag < correlation.size(); ++lag)
            correlation[lag] = std::max(lag < rho.size() ? rho[lag] : 0.0, lag < weighted.size() ? weighted[lag] : 0.0);
        double v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            double near = 0;
            for (std::size_t lag = 1; lag < correlation.size() && i + lag < count; ++lag)
                near += correlation[lag] * q[i + lag];
            v += q[i] * (q[i] + 2 * near);
        }
        uncertainty[k] = std::sqrt(std::max(0.0, v * small));
    }

    fit.amplitude = p[n - 3];
    fit.uAmplitude = uncertainty[n - 3];
    fit.background = p[n - 2];
    fit.slope = p[n - 1] / g.half;
    const double first = profile.samples.front().position, last = profile.samples.back().position;
    if (model == FringeModel::Periodic) {
        fit.period = std::abs(p[0]);
        fit.uPeriod = uncertainty[0];
        fit.phase = p[1];
        for (long j = static_cast<long>(std::ceil((first * kPi / fit.period + p[1]) / kPi));; ++j) {
            const double s = (j * kPi - p[1]) * p[0] / kPi;
            if (s > last || s < first - fit.period)
                break;
            if (s >= first)
                fit.extrema.push_back(s);
        }
        if (p[0] < 0)
            std::sort(fit.extrema.begin(), fit.extrema.end());
        return fit;
    }
    // A screen turned about the fringes' direction spreads them unevenly,
    // one side wider than the other. The turn's first-order term (the
    // model's slope in alpha times d alpha / d turn = -u^2 L / r^3, that
    // is its slope in s0 times u^2 / (along L)), taken off what the fitted
    // parameters explain, is estimated from the residuals; a significant
    // one is flagged, since the fit takes the screen as square to the beam.
    {
        std::vector<double> turn(count);
        std::array<double, kMaxParameters> overlap{};
        for (std::size_t i = 0; i < count; ++i) {
            const double u = (data.s[i] - p[0]) * g.along;
            turn[i] = gradients[i][0] * u * u / (g.along * g.screen);
            for (int a = 0; a < n; ++a)
                overlap[a] += gradients[i][a] * turn[i];
        }
        std::array<double, kMaxParameters> explained{};
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b)
                explained[a] += inverse[a][b] * overlap[b];
        double along = 0, squares = 0;
        for (std::size_t i = 0; i < count; ++i) {
            for (int a = 0; a < n; ++a)
                turn[i] -= gradients[i][a] * explained[a];
            along += turn[i] * residual[i];
            squares += turn[i] * turn[i];
        }
        if (squares > 0) {
            double v = 0;
            for (std::size_t i = 0; i < count; ++i) {
                const double qi = turn[i] * deviation[i] / squares;
                double near = 0;
                for (std::size_t lag = 1; lag < rho.size() && i + lag < count; ++lag)
                    near += rho[lag] * turn[i + lag] * deviation[i + lag] / squares;
                v += qi * (qi + 2 * near);
            }
            fit.tiltDeg = along / squares * 180 / kPi;
            fit.uTiltDeg = std::sqrt(std::max(0.0, v * small)) * 180 / kPi;
            fit.tiltFlagged = std::abs(fit.tiltDeg) > kFringeTiltSigmas * fit.uTiltDeg;
        }
    }
    fit.centre = p[0];
    fit.uCentre = uncertainty[0];
    fit.width = std::abs(p[1]);
    fit.uWidthFit = uncertainty[1];
    fit.uWidth = WithSetupUncertainty(fit.width, fit.uWidthFit, calibration);
    const double smallest = model == FringeModel::Double ? std::abs(p[2]) : fit.width;
    const double uSmallest = model == FringeModel::Double ? uncertainty[2] : fit.uWidthFit;
    if (model == FringeModel::Double) {
        fit.separation = std::abs(p[2]);
        fit.uSeparationFit = uncertainty[2];
        fit.uSeparation = WithSetupUncertainty(fit.separation, fit.uSeparationFit, calibration);
        fit.phase = p[3];
    }
    fit.period = g.lambda * g.screen / (smallest * g.along);
    fit.uPeriod = fit.period * uSmallest / smallest;

    // Minima of a single slit's envelope, maxima of a double slit's fringes.
    auto positionOf = [&](double alpha) {
        return p[0] + alpha * g.screen / std::sqrt(1 - alpha * alpha) / g.along;
    };
    for (int sign : {-1, 1})
        for (int m = model == FringeModel::Single ? 1 : 0;; ++m) {
            double alpha = 0;
            if (model == FringeModel::Single)
                alpha = sign * m * g.lambda / fit.width;
            else
                alpha = (sign * m * kPi - p[3]) / (kPi * p[2] / g.lambda);
            if (!(std::abs(alpha) < 1))
                break;
            const double s = positionOf(alpha);
            if (s < first || s > last) {
                if ((sign < 0) == (s < first))
                    break;
                continue;
            }
            if (!(model == FringeModel::Double && m == 0 && sign > 0))
                fit.extrema.push_back(s);
        }
    std::sort(fit.extrema.begin(), fit.extrema.end());
    return fit;
}

} // namespace logic
