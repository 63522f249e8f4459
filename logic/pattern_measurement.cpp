#include "logic/pattern_measurement.h"

#include "logic/lattice_decision.h"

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

// A search thread works on one tile at a time: 512 pixels a side with a
// margin of 128 beyond its middle's reach, 771 a side in all (the calling
// thread is one of them, with a stack of its own already).
constexpr std::uint64_t kTilePixels = 771 * 771;
// What one tile's search holds a pixel of its map at its worst (every
// pixel above the floor): the smoothed map (4) and the owners, which hold
// the labels while it is made (4), the pixels' sort keys and order, twice
// (16), each pixel's way up (4), the components, one every few pixels
// (18), the spot fits' flood marks (4) and the faint filter's rows over
// the tile alone (6). The grid is read in place, and the smoothing keeps
// three rows.
constexpr std::uint64_t kTileBytesPerPixel = 56;
// A thread of its own takes its stack, and the allocator reserves it an
// arena of its own (64 MiB of address space).
constexpr std::uint64_t kThreadReserve = (std::uint64_t{8} + 64) << 20;
// The grid: a float and a saturation flag a pixel.
constexpr std::uint64_t kGridBytesPerPixel = sizeof(float) + 1;

} // namespace

unsigned PatternThreadsFitting(int width, int height, unsigned wanted, const std::function<bool(std::uint64_t)>& fits)
{
    const std::uint64_t across = std::uint64_t(std::max(0, width)), down = std::uint64_t(std::max(0, height));
    const std::uint64_t pixels = across * down;
    // No more threads than tiles are started.
    const std::uint64_t tiles = std::max<std::uint64_t>(1, ((across + 511) / 512) * ((down + 511) / 512));
    const std::uint64_t tileBytes = kTileBytesPerPixel * std::min(pixels, kTilePixels);
    for (unsigned threads = unsigned(std::clamp<std::uint64_t>(wanted, 1, tiles)); threads >= 1; --threads)
        if (fits(kGridBytesPerPixel * pixels + threads * tileBytes + (threads - 1) * kThreadReserve))
            return threads;
    return 0;
}

PatternMeasurement MeasurePattern(const IntensityGrid& grid, LatticeSetup setup, std::optional<SnappedSpot> snapped,
                                  PatternWork* work)
{
    PatternMeasurement result;
    result.spots = FindPatternSpots(grid, work);
    result.channel = grid.channel;
    if (work != nullptr && work->cancelled && work->cancelled())
        return result;
    setup.zeroOrder = -1;
    if (snapped) {
        setup.zeroOrder = spotAt(result.spots, *snapped);
        result.zeroOrderSnapped = setup.zeroOrder >= 0;
    }
    // A lattice is reported only where the spots make one beyond chance;
    // fringes are said to be fringes.
    result.search = DecidePattern(grid, result.spots, setup);
    return result;
}

} // namespace logic
