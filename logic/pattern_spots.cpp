#include "logic/pattern_spots.h"

#include "logic/faint_peaks.h"
#include "logic/usable_cores.h"
#include "logic/worker_threads.h"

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
// A faint candidate's surroundings: its peak map reaches this far, its
// peaks need this prominence (noise deviations), the spot fitted must lie
// this near the candidate (pixels), and stand this high (noise deviations).
constexpr int kFaintReach = 72;
constexpr double kFaintProminence = 1.5;
constexpr double kFaintApart = 3;
constexpr double kFaintContrast = 2;

struct Tile {
    int left, top, right, bottom; // inclusive: the tops that belong to it
};

// What a tile's search knows of the whole photo.
struct Levels {
    double noise = 0;
    double floor = 0;      // the peak map's: pixels below it are background
    double background = 0; // a little above most of the background
    FaintLevels faint;
};

PatternSpot patternSpot(const SpotCentre& spot)
{
    return {spot, spot.amplitude * 2 * M_PI * spot.sigmaMajor * spot.sigmaMinor};
}

std::vector<PatternSpot> spotsOfTile(const IntensityGrid& grid, const Tile& tile, const Levels& levels)
{
    std::vector<PatternSpot> spots;
    const int cx = (tile.left + tile.right) / 2, cy = (tile.top + tile.bottom) / 2;
    const int reach = std::max(tile.right - tile.left, tile.bottom - tile.top) / 2 + 1 + kTileMargin;
    // One map a thread, its room reused tile after tile.
    thread_local PeakMap map;
    FindPeaksNear(grid, kPeakProminence * levels.noise, levels.floor, cx, cy, reach, map);
    std::vector<int> fitted; // the peaks whose spots were taken
    for (int i = 0; i < int(map.peaks.size()); ++i) {
        const int x = map.peaks[std::size_t(i)].top % grid.width, y = map.peaks[std::size_t(i)].top / grid.width;
        if (x < tile.left || x > tile.right || y < tile.top || y > tile.bottom)
            continue;
        const SpotSearch found = FitPeak(grid, map, i, levels.noise);
        if (found.spot) {
            spots.push_back(patternSpot(*found.spot));
            fitted.push_back(i);
        }
    }
    // The faint spots the map's floor hides, or that stand too little
    // above their background to be told from noise by their height alone:
    // the matched filter's candidates outside the spots taken, each fitted
    // on a map of its surroundings that reaches down to the background.
    thread_local std::vector<std::pair<int, int>> candidates;
    thread_local PeakMap near;
    FindFaintPeaks(grid, levels.faint, tile.left, tile.top, tile.right, tile.bottom, candidates);
    for (const auto& [x, y] : candidates) {
        const int owner = map.ownerAt(x, y);
        if (owner >= 0 && std::find(fitted.begin(), fitted.end(), owner) != fitted.end())
            continue;
        const bool taken = std::any_of(spots.begin(), spots.end(), [&](const PatternSpot& s) {
            return std::hypot(s.centre.x - x, s.centre.y - y) < std::max(kFaintApart, 2 * s.centre.sigmaMajor);
        });
        if (taken)
            continue;
        FindPeaksNear(grid, kFaintProminence * levels.noise, levels.background, x, y, kFaintReach, near);
        int nearest = -1;
        double best = kFaintApart;
        for (int i = 0; i < int(near.peaks.size()); ++i) {
            const double d = std::hypot(near.peaks[std::size_t(i)].x - x, near.peaks[std::size_t(i)].y - y);
            if (d <= best) {
                nearest = i;
                best = d;
            }
        }
        if (nearest < 0)
            continue;
        const SpotSearch found = FitPeak(grid, near, nearest, levels.noise, kFaintContrast);
        if (found.spot && std::hypot(found.spot->x - x, found.spot->y - y) <= kFaintApart)
            spots.push_back(patternSpot(*found.spot));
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
    Levels levels;
    levels.noise = NoiseLevel(grid);
    levels.background = BackgroundFloor(grid, levels.noise);
    levels.floor = levels.background + kAboveFloor * levels.noise;
    const unsigned cores = work != nullptr && work->threads > 0 ? work->threads : UsableCores();
    levels.faint = MeasureFaintLevels(grid, cores);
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
                found[t] = spotsOfTile(grid, tiles[t], levels);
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
