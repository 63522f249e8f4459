#include "logic/fringe_line.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace logic {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point {
    double x = 0, y = 0;
};

// The middle of the brightest block of blocks: small enough to land on
// the central fringe, large enough that a noisy or speckled pixel does not.
Point brightestRegion(const IntensityGrid& grid)
{
    const int block = std::max(2, std::min(grid.width, grid.height) / 64);
    const int columns = (grid.width + block - 1) / block, rows = (grid.height + block - 1) / block;
    std::vector<double> mean(static_cast<std::size_t>(columns) * rows, 0);
    for (int j = 0; j < grid.height; ++j)
        for (int i = 0; i < grid.width; ++i)
            mean[static_cast<std::size_t>(j / block) * columns + i / block] += grid.at(i, j);
    double best = -HUGE_VAL;
    Point out{grid.width / 2.0, grid.height / 2.0};
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            double sum = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if (r + dr >= 0 && r + dr < rows && c + dc >= 0 && c + dc < columns)
                        sum += mean[static_cast<std::size_t>(r + dr) * columns + c + dc];
            if (sum > best) {
                best = sum;
                out = {std::min(grid.width - 1.0, (c + 0.5) * block - 0.5),
                       std::min(grid.height - 1.0, (r + 0.5) * block - 0.5)};
            }
        }
    return out;
}

// The line through `centre` at `angle` from edge to edge, a pixel inside.
std::optional<ProfileLine> lineAt(const IntensityGrid& grid, Point centre, double angle)
{
    const double ux = std::cos(angle), uy = std::sin(angle);
    double from = -HUGE_VAL, to = HUGE_VAL;
    auto clip = [&](double start, double direction, double high) {
        if (std::abs(direction) < 1e-12)
            return;
        double a = (1 - start) / direction, b = (high - 1 - start) / direction;
        if (a > b)
            std::swap(a, b);
        from = std::max(from, a);
        to = std::min(to, b);
    };
    clip(centre.x, ux, grid.width - 1);
    clip(centre.y, uy, grid.height - 1);
    if (!(to - from >= 8))
        return std::nullopt;
    return ProfileLine{centre.x + ux * from, centre.y + uy * from, centre.x + ux * to, centre.y + uy * to, 0};
}

// How far the light along two lines `offset` px either side of the line
// differs, per sample: fringes are the same light along their direction,
// so the two agree where the line crosses them square and slide apart as
// it turns.
double mismatchAt(const IntensityGrid& grid, Point centre, double angle, double offset)
{
    const double nx = -std::sin(angle), ny = std::cos(angle);
    std::optional<ProfileLine> a = lineAt(grid, {centre.x + nx * offset, centre.y + ny * offset}, angle);
    std::optional<ProfileLine> b = lineAt(grid, {centre.x - nx * offset, centre.y - ny * offset}, angle);
    if (!a || !b)
        return HUGE_VAL;
    // The same stretch of both: from the centre's foot on each, as far as the shorter reaches.
    auto fromCentre = [&](const ProfileLine& l, double side) {
        return (centre.x + side * nx * offset - l.x1) * std::cos(angle) +
               (centre.y + side * ny * offset - l.y1) * std::sin(angle);
    };
    const double startA = fromCentre(*a, 1), startB = fromCentre(*b, -1);
    a->band = b->band = 3;
    const Profile pa = SampleProfile(grid, *a, 1), pb = SampleProfile(grid, *b, 1);
    double sum = 0;
    int n = 0;
    for (const ProfileSample& sa : pa.samples) {
        const double t = sa.position - startA + startB;
        if (t < 0)
            continue;
        const std::size_t j = static_cast<std::size_t>(t);
        if (j + 1 >= pb.samples.size())
            break;
        // The samples of b start at its own line's start, 1 px apart;
        // between two, linearly.
        const ProfileSample &b0 = pb.samples[j], &b1 = pb.samples[j + 1];
        if (sa.saturated || b0.saturated || b1.saturated || std::abs(b1.position - b0.position - 1) > 1e-6)
            continue;
        const double f = t - b0.position;
        if (!(f >= 0 && f <= 1))
            continue;
        const ProfileSample sb{t, (1 - f) * b0.level + f * b1.level, false};
        sum += (sa.level - sb.level) * (sa.level - sb.level);
        ++n;
    }
    return n > 16 ? sum / n : HUGE_VAL;
}

// The picture's dark level: a low percentile of a sparse sample of it.
double darkLevel(const IntensityGrid& grid)
{
    std::vector<float> sample;
    const std::size_t every = std::max<std::size_t>(1, grid.values.size() / 20000);
    for (std::size_t i = 0; i < grid.values.size(); i += every)
        sample.push_back(grid.values[i]);
    const std::size_t k = sample.size() / 20;
    std::nth_element(sample.begin(), sample.begin() + k, sample.end());
    return sample[k];
}

// The middle of the lit length of the fringe through `centre` along
// `angle` (the fringes' direction): a beam's middle, or, where the light
// is even along the fringes, the picture's. Off it, the fringes are
// further from the pattern's centre than the line shows, and seen wider.
Point litMiddle(const IntensityGrid& grid, Point centre, double angle)
{
    std::optional<ProfileLine> line = lineAt(grid, centre, angle);
    if (!line)
        return centre;
    line->band = 3;
    const Profile along = SampleProfile(grid, *line, 1);
    if (along.samples.size() < 16)
        return centre;
    // Smoothed over 9 px, so that noise and speckle do not end the length.
    const std::size_t n = along.samples.size();
    std::vector<double> smooth(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = i >= 4 ? i - 4 : 0, to = std::min(n, i + 5);
        for (std::size_t k = from; k < to; ++k)
            smooth[i] += along.samples[k].level;
        smooth[i] /= double(to - from);
    }
    const double lowest = darkLevel(grid);
    const auto brightest = std::max_element(smooth.begin(), smooth.end());
    const double half = lowest + 0.5 * (*brightest - lowest);
    std::size_t first = std::size_t(brightest - smooth.begin()), last = first;
    while (first > 0 && smooth[first - 1] >= half)
        --first;
    while (last + 1 < n && smooth[last + 1] >= half)
        ++last;
    const double middle = 0.5 * (along.samples[first].position + along.samples[last].position);
    return {line->x1 + std::cos(angle) * middle, line->y1 + std::sin(angle) * middle};
}

} // namespace

std::optional<FoundFringeLine> FindFringeLine(const IntensityGrid& grid)
{
    if (grid.width < 16 || grid.height < 16)
        return std::nullopt;
    const Point centre = brightestRegion(grid);
    // The structure tensor of the light around the centre: its main axis
    // is the fringes' normal.
    const int reach = std::max(16, std::min(grid.width, grid.height) / 4);
    const int stride = std::max(1, reach / 150);
    const int left = std::max(1, int(centre.x) - reach), right = std::min(grid.width - 2, int(centre.x) + reach);
    const int top = std::max(1, int(centre.y) - reach), bottom = std::min(grid.height - 2, int(centre.y) + reach);
    double xx = 0, yy = 0, xy = 0;
    for (int j = top; j <= bottom; j += stride)
        for (int i = left; i <= right; i += stride) {
            const double gx = 0.5 * (grid.at(i + 1, j) - grid.at(i - 1, j));
            const double gy = 0.5 * (grid.at(i, j + 1) - grid.at(i, j - 1));
            xx += gx * gx;
            yy += gy * gy;
            xy += gx * gy;
        }
    if (!(xx + yy > 0))
        return std::nullopt;
    FoundFringeLine found;
    found.centreX = centre.x;
    found.centreY = centre.y;
    found.coherence = std::hypot(xx - yy, 2 * xy) / (xx + yy);
    double angle = 0.5 * std::atan2(2 * xy, xx - yy);
    // Differences between neighbours see fine fringes turned towards the
    // nearer axis: the angle is refined to where the light either side of
    // the line is the same.
    constexpr double kDegree = kPi / 180;
    const double offset = std::clamp(std::min(grid.width, grid.height) / 16.0, 3.0, 20.0);
    double best = angle, bestMismatch = HUGE_VAL;
    for (double step : {1.0 * kDegree, 0.2 * kDegree, 0.04 * kDegree}) {
        const double around = best;
        for (int k = -6; k <= 6; ++k) {
            const double mismatch = mismatchAt(grid, centre, around + k * step, offset);
            if (mismatch < bestMismatch) {
                bestMismatch = mismatch;
                best = around + k * step;
            }
        }
    }
    angle = best;
    const Point middle = litMiddle(grid, centre, angle + kPi / 2);
    found.centreX = middle.x;
    found.centreY = middle.y;
    // Left to right, or top to bottom when upright.
    if (std::cos(angle) < -1e-12)
        angle += kPi;
    found.angleDeg = angle * 180 / kPi;
    const std::optional<ProfileLine> line = lineAt(grid, middle, angle);
    if (!line)
        return std::nullopt;
    found.line = *line;
    return found;
}

} // namespace logic
