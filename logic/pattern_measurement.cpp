#include "pattern_measurement.h"

#include <algorithm>
#include <cmath>

namespace logic {

namespace {

// The found spot whose centre lies at `snapped` (within a pixel or half
// its width), if any.
int spotAt(const std::vector<PatternSpot>& spots, SnappedSpot snapped)
{
    int nearest = -1;
    double best = 0;
    for (int i = 0; i < int(spots.size()); ++i) {
        const SpotCentre& c = spots[std::size_t(i)].centre;
        const double distance = std::hypot(c.x - snapped.x, c.y - snapped.y);
        if (distance <= std::max(1.0, 0.5 * c.sigmaMinor) && (nearest < 0 || distance < best)) {
            nearest = i;
            best = distance;
        }
    }
    return nearest;
}

} // namespace

PatternMeasurement MeasurePattern(const IntensityGrid& grid, LatticeSetup setup, std::optional<SnappedSpot> snapped,
                                  PatternWork* work)
{
    PatternMeasurement result;
    result.spots = FindPatternSpots(grid, work);
    if (work != nullptr && work->cancelled && work->cancelled())
        return result;
    setup.zeroOrder = -1;
    if (snapped) {
        setup.zeroOrder = spotAt(result.spots, *snapped);
        result.zeroOrderSnapped = setup.zeroOrder >= 0;
    }
    result.search = FitLattice(LatticePoints(result.spots), setup);
    return result;
}

} // namespace logic
