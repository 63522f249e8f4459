// What one snap to a spot (`c`) costs in the spot fit, on every case of the
// spot fit's test table: each case's photos rendered once, then the fit
// timed on them in turn. `worst_ms` is the slowest single photo of the
// case (the best of three runs of it), the figure that bounds a press.

#include "spot_fit.h"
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

std::vector<Photo> photosOf(const synthetic::Case& c)
{
    std::mt19937 random(11);
    std::vector<Photo> photos;
    for (int i = 0; i < kPhotos; ++i) {
        int sx = 0, sy = 0;
        const synthetic::Scene scene = c.make(random, sx, sy);
        logic::IntensityGrid grid = synthetic::Render(scene, random);
        photos.push_back({std::move(grid), std::clamp(sx, 0, scene.width - 1), std::clamp(sy, 0, scene.height - 1)});
    }
    return photos;
}

void fitCase(benchmark::State& state, const synthetic::Case& c)
{
    const std::vector<Photo> photos = photosOf(c);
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
    for (const synthetic::Case& c : synthetic::SpotTable())
        benchmark::RegisterBenchmark(("FitSpot/" + c.name).c_str(), fitCase, c)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
