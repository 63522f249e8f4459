#include "logic/fringe_detection.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace logic {

namespace {

// The gradients' share along their common direction (0 for light with
// edges every way, 1 for edges all one way) that fringes have at least.
constexpr double kCoherence = 0.15;
// Maxima across the fringes, each standing this many times the noise of
// the mean level above the dips beside it.
constexpr int kFringes = 3;
constexpr double kProminence = 6;
// Pixels looked at: about this many, on every step-th row and column (the
// level across the fringes on every pixel of those rows or columns).
constexpr double kSamples = 5e5;

} // namespace

bool GridShowsFringes(const IntensityGrid& grid)
{
    const int w = grid.width, h = grid.height;
    if (w < 8 || h < 8)
        return false;
    const int step = std::max(1, int(std::ceil(double(w) * h / kSamples)));
    // The structure tensor of the light, and the noise of one pixel from
    // its neighbours' differences.
    double xx = 0, yy = 0, xy = 0;
    std::vector<float> steps;
    for (int y = 1; y + 1 < h; y += step)
        for (int x = 1; x + 1 < w; x += step) {
            const double gx = (grid.at(x + 1, y) - grid.at(x - 1, y)) / 2;
            const double gy = (grid.at(x, y + 1) - grid.at(x, y - 1)) / 2;
            xx += gx * gx;
            yy += gy * gy;
            xy += gx * gy;
            steps.push_back(float(std::fabs(grid.at(x + 1, y) - grid.at(x, y))));
        }
    if (steps.empty())
        return false;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    const double noise = std::max(1.4826 * steps[steps.size() / 2] / std::sqrt(2.0), grid.levelStep / std::sqrt(12.0));
    // The noise's share of the tensor is the same every way (a central
    // difference's variance is half a pixel's): left out, so that narrow
    // fringes on a wide noisy screen still show their one direction.
    const double noiseShare = double(steps.size()) * noise * noise / 2;
    xx = std::max(0.0, xx - noiseShare);
    yy = std::max(0.0, yy - noiseShare);
    if (!(xx + yy > 0.05 * noiseShare))
        return false;
    const double spread = std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy);
    if (spread < kCoherence * (xx + yy))
        return false;
    // Across the fringes: the normal of their edges, the gradients' main direction.
    const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
    const double nx = std::cos(angle), ny = std::sin(angle);
    // The mean level a pixel wide across them, from every pixel of every
    // step-th row (or column, for fringes lying along the rows).
    const bool byRows = std::fabs(nx) >= std::fabs(ny);
    const double lowest = std::min({0.0, nx * (w - 1), ny * (h - 1), nx * (w - 1) + ny * (h - 1)});
    const double highest = std::max({0.0, nx * (w - 1), ny * (h - 1), nx * (w - 1) + ny * (h - 1)});
    const std::size_t bins = std::size_t(highest - lowest) + 1;
    std::vector<double> sum(bins, 0);
    std::vector<int> count(bins, 0);
    auto add = [&](int x, int y) {
        const std::size_t bin = std::size_t(nx * x + ny * y - lowest);
        sum[bin] += grid.at(x, y);
        ++count[bin];
    };
    for (int a = 0; a < (byRows ? h : w); a += step)
        for (int b = 0; b < (byRows ? w : h); ++b)
            byRows ? add(b, a) : add(a, b);
    std::vector<double> level, u;
    for (std::size_t i = 0; i < bins; ++i)
        if (count[i] > 0) {
            level.push_back(sum[i] / count[i]);
            u.push_back(noise / std::sqrt(double(count[i])));
        }
    // Smoothed over three pixels against the last of the noise.
    std::vector<double> smooth(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) {
        const std::size_t from = i == 0 ? 0 : i - 1, to = std::min(level.size() - 1, i + 1);
        double s = 0;
        for (std::size_t j = from; j <= to; ++j)
            s += level[j];
        smooth[i] = s / double(to - from + 1);
    }
    // The maxima standing out: each above the deepest dip on either side
    // before a higher level, by the prominence.
    int fringes = 0;
    for (std::size_t i = 1; i + 1 < smooth.size(); ++i) {
        if (!(smooth[i] > smooth[i - 1] && smooth[i] >= smooth[i + 1]))
            continue;
        double left = smooth[i], right = smooth[i];
        for (std::size_t j = i; j-- > 0 && smooth[j] <= smooth[i];)
            left = std::min(left, smooth[j]);
        for (std::size_t j = i + 1; j < smooth.size() && smooth[j] <= smooth[i]; ++j)
            right = std::min(right, smooth[j]);
        if (smooth[i] - std::max(left, right) >= kProminence * u[i])
            ++fringes;
    }
    return fringes >= kFringes;
}

} // namespace logic
