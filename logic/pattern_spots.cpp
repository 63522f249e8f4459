#include "pattern_spots.h"

#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

namespace logic {

namespace {

constexpr double kAboveFloor = 2.5; // noise deviations
// A photo is looked at in tiles of this many pixels a side, each with a
// margin for the windows and neighbours of the spots whose tops lie in it:
// each tile's map stays small enough to stay in the caches, and the tiles
// go to every core.
constexpr int kTile = 512;
constexpr int kTileMargin = 128;

struct Tile {
    int left, top, right, bottom; // inclusive: the tops that belong to it
};

std::vector<PatternSpot> spotsOfTile(const IntensityGrid& grid, const Tile& tile, double noise, double floor)
{
    std::vector<PatternSpot> spots;
    const int cx = (tile.left + tile.right) / 2, cy = (tile.top + tile.bottom) / 2;
    const int reach = std::max(tile.right - tile.left, tile.bottom - tile.top) / 2 + 1 + kTileMargin;
    const PeakMap map = FindPeaksNear(grid, kPeakProminence * noise, floor, cx, cy, reach);
    for (int i = 0; i < int(map.peaks.size()); ++i) {
        const int x = map.peaks[std::size_t(i)].top % grid.width, y = map.peaks[std::size_t(i)].top / grid.width;
        if (x < tile.left || x > tile.right || y < tile.top || y > tile.bottom)
            continue;
        const SpotSearch found = FitPeak(grid, map, i, noise);
        if (found.spot)
            spots.push_back({*found.spot, found.spot->amplitude * 2 * M_PI * found.spot->sigmaMajor * found.spot->sigmaMinor});
    }
    return spots;
}

} // namespace

std::vector<PatternSpot> FindPatternSpots(const IntensityGrid& grid, PatternWork* work)
{
    std::vector<PatternSpot> spots;
    if (grid.width < 3 || grid.height < 3 || grid.values.size() != std::size_t(grid.width) * grid.height)
        return spots;
    // Over a whole photo most pixels are background: the peaks are looked
    // for among the pixels well above it only (a spot the fit would take
    // stands five noise deviations above its background).
    const double noise = NoiseLevel(grid);
    const double floor = BackgroundFloor(grid, noise) + kAboveFloor * noise;
    std::vector<Tile> tiles;
    for (int top = 0; top < grid.height; top += kTile)
        for (int left = 0; left < grid.width; left += kTile)
            tiles.push_back({left, top, std::min(grid.width, left + kTile) - 1, std::min(grid.height, top + kTile) - 1});
    std::vector<std::vector<PatternSpot>> found(tiles.size());
    std::atomic<std::size_t> next{0};
    std::atomic<int> done{0};
    // A worker's failure (memory running out) stops the others and is
    // thrown here once all have ended: an exception must not leave a thread.
    std::mutex failureLock;
    std::exception_ptr failure;
    auto search = [&] {
        try {
            for (std::size_t t = next++; t < tiles.size(); t = next++) {
                if (work != nullptr && work->cancelled && work->cancelled())
                    return;
                found[t] = spotsOfTile(grid, tiles[t], noise, floor);
                const int count = ++done;
                if (work != nullptr && work->progress)
                    work->progress(count, int(tiles.size()));
            }
        } catch (...) {
            next = tiles.size();
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    const unsigned cores = work != nullptr && work->threads > 0 ? work->threads : std::thread::hardware_concurrency();
    const unsigned workers = std::clamp(cores, 1u, unsigned(tiles.size()));
    RunOnThreads(workers, search);
    if (failure)
        std::rethrow_exception(failure);
    for (const std::vector<PatternSpot>& tileSpots : found)
        for (const PatternSpot& spot : tileSpots) {
            const SpotCentre& c = spot.centre;
            // One spot fitted from two tops (a flat top split by noise) counts once.
            const bool seen = std::any_of(spots.begin(), spots.end(), [&](const PatternSpot& s) {
                return std::hypot(s.centre.x - c.x, s.centre.y - c.y) < std::max(1.0, 0.5 * c.sigmaMinor);
            });
            if (!seen)
                spots.push_back(spot);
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
