/*
 * Scores pixels by a matched filter, a Gaussian-weighted sum of light less the mean of a
 * surrounding box, and finds candidate spots where that score stands out. MeasureFaintLevels
 * samples the score on a sparse lattice to learn its median and spread. FindFaintPeaks takes those
 * levels as input: it computes the score over a rectangle by separable passes and keeps local
 * maxima at or above median plus kFaintThreshold spreads. Both repeat the edge pixel beyond the
 * grid, and per-thread buffers are reused across FindFaintPeaks calls.
 */
#include "logic/faint_peaks.h"

#include "logic/unset_buffer.h"
#include "logic/worker_threads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace logic {

namespace {

constexpr int kReach = 4; // the Gaussian's taps either side
constexpr double kMadToDeviation = 1.4826;

// The taps sum to 1, so on a flat field the light equals the box mean and the statistic is zero
// there.
std::array<float, 2 * kReach + 1> gaussianTaps()
{
    std::array<float, 2 * kReach + 1> taps{};
    double sum = 0;
    for (int k = -kReach; k <= kReach; ++k)
        sum += std::exp(-0.5 * k * k / (kFaintFilterSigma * kFaintFilterSigma));
    for (int k = -kReach; k <= kReach; ++k)
        taps[std::size_t(k + kReach)] = float(std::exp(-0.5 * k * k / (kFaintFilterSigma * kFaintFilterSigma)) / sum);
    return taps;
}

int clampTo(int v, int size) { return std::clamp(v, 0, size - 1); }

// The statistic at one pixel, the edge pixel repeated beyond the edge.
double statisticAt(const IntensityGrid& grid, const std::array<float, 2 * kReach + 1>& taps, int x, int y)
{
    // Direct form, one pixel at a time: 9 x 9 taps plus a 21 x 21 box, cheap enough for the sparse
    // lattice only.
    double light = 0;
    for (int j = -kReach; j <= kReach; ++j)
        for (int i = -kReach; i <= kReach; ++i)
            light += double(taps[std::size_t(i + kReach)]) * taps[std::size_t(j + kReach)] *
                     grid.at(clampTo(x + i, grid.width), clampTo(y + j, grid.height));
    double box = 0;
    for (int j = -kFaintBoxReach; j <= kFaintBoxReach; ++j)
        for (int i = -kFaintBoxReach; i <= kFaintBoxReach; ++i)
            box += grid.at(clampTo(x + i, grid.width), clampTo(y + j, grid.height));
    const int side = 2 * kFaintBoxReach + 1;
    return light - box / (side * side);
}

// For an even count this takes the upper middle; nth_element reorders values, which the caller
// overwrites afterwards.
double median(std::vector<double>& values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// A tile's buffers, kept between tiles (per thread); each is filled in
// full before it is read.
struct Buffers {
    UnsetBuffer<float> padded, across, boxAcross, statistic;
    std::vector<double> column;
};

} // namespace

FaintLevels MeasureFaintLevels(const IntensityGrid& grid, unsigned threads)
{
    FaintLevels levels;
    if (grid.width < 3 || grid.height < 3)
        return levels;
    const auto taps = gaussianTaps();
    // Lattice steps of about a 140th of each side, with samples centred in their cells: for a 4000
    // x 3000 photo, across 28 and down 21 give 143 columns at x = 14, 42, ..., 3990 and 143 rows,
    // about 20,000 values.
    const int across = std::max(1, grid.width / 140), down = std::max(1, grid.height / 140);
    const int columns = (grid.width - across / 2 + across - 1) / across;
    const int rows = (grid.height - down / 2 + down - 1) / down;
    // Each row of the lattice into its own place, whichever thread takes it.
    std::vector<double> values(std::size_t(columns) * std::size_t(rows));
    // Threads take whole rows through a shared counter and each writes only its own slots, so the
    // values, and the medians, do not depend on the thread count.
    std::atomic<int> next{0};
    RunOnThreads(std::clamp(threads, 1u, unsigned(rows)), [&] {
        for (int r = next++; r < rows; r = next++)
            for (int c = 0; c < columns; ++c)
                values[std::size_t(r) * std::size_t(columns) + std::size_t(c)] =
                    statisticAt(grid, taps, across / 2 + c * across, down / 2 + r * down);
    });
    levels.median = median(values);
    for (double& v : values)
        v = std::fabs(v - levels.median);
    // The median absolute deviation times 1.4826 estimates a Gaussian's standard deviation,
    // unmoved by the few bright spots among the samples.
    levels.spread = kMadToDeviation * median(values);
    return levels;
}

void FindFaintPeaks(const IntensityGrid& grid, const FaintLevels& levels, int left, int top, int right, int bottom,
                    std::vector<std::pair<int, int>>& candidates)
{
    candidates.clear();
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, grid.width - 1);
    bottom = std::min(bottom, grid.height - 1);
    // A rectangle wholly outside the grid, or levels with no spread (a flat photo, or levels never
    // measured), give no candidates.
    if (right < left || bottom < top || !(levels.spread > 0))
        return;
    thread_local Buffers b;
    const auto taps = gaussianTaps();
    // The statistic over the rectangle and a pixel around it (for the
    // local maxima): rows and columns beyond the grid repeat its edge.
    const int x0 = left - 1, y0 = top - 1, w = right - left + 3, h = bottom - top + 3;
    // reach is the larger filter half-width; the extra rows and the padding cover it, so every tap
    // reads a stored value.
    const int reach = std::max(kReach, kFaintBoxReach);
    const int rows = h + 2 * reach;
    b.across.resize(std::size_t(rows) * w);
    b.boxAcross.resize(std::size_t(rows) * w);
    // One more pixel on the right for the running box sum, which reads one past the last column it
    // reports.
    b.padded.resize(std::size_t(w + 2 * reach + 1));
    for (int r = 0; r < rows; ++r) {
        const int y = clampTo(y0 - reach + r, grid.height);
        const float* row = grid.values.data() + grid.index(0, y);
        // The row with `reach` pixels either side, so that the sums below
        // need no bounds.
        float* pad = b.padded.data();
        const int first = x0 - reach, count = w + 2 * reach + 1;
        // inLeft counts pad slots left of the grid and inRight is where the grid ends in pad;
        // slots outside it take the nearest edge pixel.
        const int inLeft = std::max(0, -first), inRight = std::min(count, grid.width - first);
        for (int c = 0; c < inLeft; ++c)
            pad[c] = row[0];
        if (inRight > inLeft)
            std::copy(row + first + inLeft, row + first + inRight, pad + inLeft);
        for (int c = std::max(inLeft, inRight); c < count; ++c)
            pad[c] = row[grid.width - 1];
        float* light = b.across.data() + std::size_t(r) * w;
        float* box = b.boxAcross.data() + std::size_t(r) * w;
        std::fill(light, light + w, 0.0f);
        // The horizontal Gaussian pass; the vertical one is applied below as rows of across are
        // combined.
        for (int k = -kReach; k <= kReach; ++k) {
            const float tap = taps[std::size_t(k + kReach)];
            const float* from = pad + reach + k;
            for (int c = 0; c < w; ++c)
                light[c] += tap * from[c];
        }
        double sum = 0;
        for (int i = -kFaintBoxReach; i <= kFaintBoxReach; ++i)
            sum += pad[reach + i];
        // A running sum across the row: each step adds the pixel entering the box and drops the
        // one leaving, so each column costs two operations.
        for (int c = 0; c < w; ++c) {
            box[c] = float(sum);
            sum += double(pad[reach + c + kFaintBoxReach + 1]) - pad[reach + c - kFaintBoxReach];
        }
    }
    const int side = 2 * kFaintBoxReach + 1;
    const float area = float(side * side);
    b.statistic.resize(std::size_t(h) * w);
    b.column.assign(std::size_t(w), 0.0);
    std::vector<double>& column = b.column;
    // column starts as the vertical sum of box rows for the first output row, then slides down one
    // row at a time like the horizontal sum.
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < w; ++c)
            column[std::size_t(c)] += b.boxAcross[std::size_t(r + reach - kFaintBoxReach) * w + c];
    for (int r = 0; r < h; ++r) {
        float* out = b.statistic.data() + std::size_t(r) * w;
        for (int c = 0; c < w; ++c)
            out[c] = -float(column[std::size_t(c)]) / area;
        for (int k = -kReach; k <= kReach; ++k) {
            const float tap = taps[std::size_t(k + kReach)];
            const float* from = b.across.data() + std::size_t(r + reach + k) * w;
            for (int c = 0; c < w; ++c)
                out[c] += tap * from[c];
        }
        // Skipped after the last row, whose update would read the row beyond the buffer.
        if (r + 1 < h)
            for (int c = 0; c < w; ++c)
                column[std::size_t(c)] += b.boxAcross[std::size_t(r + 1 + reach + kFaintBoxReach) * w + c] -
                                          b.boxAcross[std::size_t(r + reach - kFaintBoxReach) * w + c];
    }
    // Median plus kFaintThreshold spreads, both from MeasureFaintLevels on the same grid.
    const float threshold = float(levels.median + kFaintThreshold * levels.spread);
    // Only the inner rows and columns, the requested rectangle, are tested; the border a pixel
    // wide only serves as neighbours.
    for (int r = 1; r + 1 < h; ++r)
        for (int c = 1; c + 1 < w; ++c) {
            const float v = b.statistic[std::size_t(r) * w + c];
            if (v < threshold)
                continue;
            // A flat top of two equal pixels side by side yields one candidate, the left one,
            // because the right one loses to its equal left neighbour.
            bool top = true;
            for (int j = -1; j <= 1 && top; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const float u = b.statistic[std::size_t(r + j) * w + c + i];
                    // Ties go to the first pixel in reading order.
                    if (u > v || (u == v && (j < 0 || (j == 0 && i < 0)))) {
                        top = false;
                        break;
                    }
                }
            // The tile origin is added back to give grid coordinates.
            if (top)
                candidates.emplace_back(x0 + c, y0 + r);
        }
}

} // namespace logic
