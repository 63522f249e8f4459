/*
 * Samples the picture's light along a line for the fringe fit: at each step, the light is
 * interpolated bilinearly at a pixel-spaced row of points across the band, and those points are
 * averaged. Each kept sample holds its band mean and whether any weighted corner was saturated.
 * Parallel vectors hold that mean's standard error and the blur interpolation adds along the line.
 * The profile also keeps the lowest saturated level met.
 */
#include "logic/fringe_profile.h"

#include <algorithm>
#include <cmath>

namespace logic {

namespace {

struct Bilinear {
    double value = 0;
    bool saturated = false;
    bool inside = false;
    double top = HUGE_VAL; // the lowest saturated corner's level
};

// A point on the last column or row uses the cell before it with a fraction of 1, so it never
// reads past the grid; a one-pixel-wide grid uses the same column for both corners.
Bilinear sampleAt(const IntensityGrid& grid, double x, double y)
{
    Bilinear out;
    if (!(x >= 0 && y >= 0 && x <= grid.width - 1 && y <= grid.height - 1))
        return out;
    const int i = std::min(static_cast<int>(x), std::max(0, grid.width - 2));
    const int j = std::min(static_cast<int>(y), std::max(0, grid.height - 2));
    const int i1 = std::min(i + 1, grid.width - 1), j1 = std::min(j + 1, grid.height - 1);
    const double fx = x - i, fy = y - j;
    const std::size_t a = grid.index(i, j), b = grid.index(i1, j), c = grid.index(i, j1), d = grid.index(i1, j1);
    out.value = (1 - fy) * ((1 - fx) * grid.values[a] + fx * grid.values[b]) +
                fy * ((1 - fx) * grid.values[c] + fx * grid.values[d]);
    // A corner with no weight does not make the sample unknown.
    out.saturated = (grid.saturatedAt(a) && (1 - fx) * (1 - fy) > 0) || (grid.saturatedAt(b) && fx * (1 - fy) > 0) ||
                    (grid.saturatedAt(c) && (1 - fx) * fy > 0) || (grid.saturatedAt(d) && fx * fy > 0);
    // Unlike `saturated`, this counts saturated corners even where their weight is zero.
    for (std::size_t k : {a, b, c, d})
        if (grid.saturatedAt(k))
            out.top = std::min(out.top, double(grid.values[k]));
    out.inside = true;
    return out;
}

} // namespace

Profile SampleProfile(const IntensityGrid& grid, const ProfileLine& line, double step)
{
    Profile profile;
    profile.line = line;
    profile.line.band = std::max(1.0, line.band);
    profile.step = step;
    profile.levelStep = grid.levelStep;
    const double dx = line.x2 - line.x1, dy = line.y2 - line.y1;
    const double length = std::hypot(dx, dy);
    if (!(step > 0) || !(length >= step) || grid.width < 1 || grid.height < 1)
        return profile;
    const double ux = dx / length, uy = dy / length; // along
    const double nx = -uy, ny = ux;                  // across
    // Rows a pixel apart across the band, centred on the line.
    const int rows = std::max(1, static_cast<int>(std::lround(profile.line.band)));
    profile.rows = rows;
    // The 1e-9 keeps an exact multiple from losing its end: length 10 at step 1 gives 11 samples,
    // at 0 through 10.
    const long count = static_cast<long>(std::floor(length / step + 1e-9)) + 1;
    profile.samples.reserve(count);
    profile.bandSpread.reserve(count);
    profile.blur.reserve(count);
    for (long k = 0; k < count; ++k) {
        const double s = k * step;
        const double cx = line.x1 + ux * s, cy = line.y1 + uy * s;
        double sum = 0, squares = 0, blur = 0;
        bool saturated = false, inside = true;
        for (int r = 0; r < rows && inside; ++r) {
            // Band 3 gives offsets -1, 0, 1; band 4 gives -1.5, -0.5, 0.5, 1.5.
            const double o = r - (rows - 1) / 2.0;
            const Bilinear b = sampleAt(grid, cx + nx * o, cy + ny * o);
            inside = b.inside;
            sum += b.value;
            squares += b.value * b.value;
            saturated = saturated || b.saturated;
            profile.top = std::min(profile.top, b.top);
            const double px = cx + nx * o, py = cy + ny * o;
            const double fx = px - std::floor(px), fy = py - std::floor(py);
            // fx(1-fx) is the variance of linear interpolation's two weights, projected onto the
            // line by ux²: a point on whole pixels adds none, one halfway adds 0.25.
            blur += fx * (1 - fx) * ux * ux + fy * (1 - fy) * uy * uy;
        }
        // A sample is dropped whole when any row leaves the picture, so positions stay k*step but
        // may skip.
        if (!inside)
            continue;
        const double mean = sum / rows;
        double spread = 0;
        if (rows > 1)
            spread = std::sqrt(std::max(0.0, (squares - rows * mean * mean) / (rows - 1)) / rows);
        profile.samples.push_back({s, mean, saturated});
        profile.bandSpread.push_back(spread);
        profile.blur.push_back(blur / rows);
    }
    return profile;
}

} // namespace logic
