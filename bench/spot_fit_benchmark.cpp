// What one snap to a spot (`c`) costs in the spot fit, on every case of the
// spot fit's test table, as the test renders it and in the middle of a
// grid as large as the picture window hands the fit: each case's photos
// rendered once, then the fit timed on them in turn. `worst_ms` is the
// slowest single photo of the case (the best of three runs of it), the
// figure that bounds a press.

#include "logic/spot_fit.h"
#include "synthetic_spots.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

constexpr int kPhotos = 8;

struct Photo {
    logic::IntensityGrid grid;
    int startX, startY;
};

// The case's scene in the middle of a grid as large as the picture window
// hands the fit (a photo larger than the grid), its background continued.
synthetic::Scene inFullGrid(synthetic::Scene scene, int& sx, int& sy)
{
    const int side = 2 * logic::kSpotGridRadius + 1;
    const int dx = (side - scene.width) / 2, dy = (side - scene.height) / 2;
    for (synthetic::Spot& spot : scene.spots) {
        spot.x += dx;
        spot.y += dy;
    }
    scene.background = [inner = scene.background, dx, dy](int x, int y) { return inner(x - dx, y - dy); };
    scene.width = scene.height = side;
    sx += dx;
    sy += dy;
    return scene;
}

std::vector<Photo> photosOf(const synthetic::Case& c, bool fullGrid)
{
    std::mt19937 random(11);
    std::vector<Photo> photos;
    for (int i = 0; i < kPhotos; ++i) {
        int sx = 0, sy = 0;
        synthetic::Scene scene = c.make(random, sx, sy);
        sx = std::clamp(sx, 0, scene.width - 1);
        sy = std::clamp(sy, 0, scene.height - 1);
        // A spot at the scene's edge stays at the grid's edge.
        const bool atEdge = c.name.find("edge") != std::string::npos || c.name.find("column") != std::string::npos;
        if (fullGrid && !atEdge)
            scene = inFullGrid(std::move(scene), sx, sy);
        logic::IntensityGrid grid = synthetic::Render(scene, random);
        photos.push_back({std::move(grid), sx, sy});
    }
    return photos;
}

void fitCase(benchmark::State& state, const synthetic::Case& c, bool fullGrid)
{
    const std::vector<Photo> photos = photosOf(c, fullGrid);
    double worst = 0;
    for (const Photo& photo : photos) {
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(logic::FitSpot(photo.grid, photo.startX, photo.startY));
            best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        worst = std::max(worst, best);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const Photo& photo = photos[next++ % photos.size()];
        benchmark::DoNotOptimize(logic::FitSpot(photo.grid, photo.startX, photo.startY));
    }
    state.counters["worst_ms"] = worst;
    state.counters["pixels"] = double(photos.front().grid.values.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Each case as the test renders it, and within a full grid.
    for (const synthetic::Case& c : synthetic::SpotTable())
        for (const bool fullGrid : {false, true})
            benchmark::RegisterBenchmark(("FitSpot/" + c.name + (fullGrid ? "/full grid" : "")).c_str(), fitCase, c,
                                         fullGrid)
                ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
