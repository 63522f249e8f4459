#include "pattern_spots.h"

#include <algorithm>
#include <cmath>

namespace logic {

namespace {

constexpr double kAboveFloor = 2.5; // noise deviations

} // namespace

std::vector<PatternSpot> FindPatternSpots(const IntensityGrid& grid)
{
    std::vector<PatternSpot> spots;
    if (grid.width < 3 || grid.height < 3 || grid.values.size() != std::size_t(grid.width) * grid.height)
        return spots;
    // Over a whole photo most pixels are background: the peaks are looked
    // for among the pixels well above it only (a spot the fit would take
    // stands five noise deviations above its background), which is what
    // keeps a large photo fast.
    const double noise = NoiseLevel(grid);
    const PeakMap map = FindPeaks(grid, kPeakProminence * noise, BackgroundFloor(grid, noise) + kAboveFloor * noise);
    for (int i = 0; i < int(map.peaks.size()); ++i) {
        const SpotSearch found = FitPeak(grid, map, i, noise);
        if (!found.spot)
            continue;
        const SpotCentre& c = *found.spot;
        // One spot fitted from two tops (a flat top split by noise) counts once.
        const bool seen = std::any_of(spots.begin(), spots.end(), [&](const PatternSpot& s) {
            return std::hypot(s.centre.x - c.x, s.centre.y - c.y) < std::max(1.0, 0.5 * c.sigmaMinor);
        });
        if (!seen)
            spots.push_back({c, c.amplitude * 2 * M_PI * c.sigmaMajor * c.sigmaMinor});
    }
    std::sort(spots.begin(), spots.end(), [](const PatternSpot& a, const PatternSpot& b) { return a.flux > b.flux; });
    return spots;
}

std::vector<LatticePoint> LatticePoints(const std::vector<PatternSpot>& spots)
{
    std::vector<LatticePoint> points;
    for (const PatternSpot& s : spots)
        points.push_back({s.centre.x, s.centre.y, s.centre.uX, s.centre.uY, s.flux});
    return points;
}

} // namespace logic
