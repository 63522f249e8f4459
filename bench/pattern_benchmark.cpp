// What measuring the whole pattern costs, load excluded: every spot of a
// photo found and fitted, then the lattice, on 8-bit grey photos of a
// 2-D mesh with some 200 spots (saturated zero order, noise), 12
// megapixels (4000 x 3000) and 8000 x 8000.

#include "lattice_fit.h"
#include "pattern_spots.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr double kLambda = 0.6328;
const double kScreen = 100.0 * 284.0 / 11.0;

logic::IntensityGrid meshPhoto(int width, int height, double spacing)
{
    logic::IntensityGrid grid;
    grid.width = width;
    grid.height = height;
    std::vector<double> light(std::size_t(width) * height, 20.0);
    const double cx = width / 2.0 + 0.3, cy = height / 2.0 - 0.2;
    for (int m = -7; m <= 7; ++m)
        for (int n = -7; n <= 7; ++n) {
            const double sx = cx + m * spacing + 0.01 * m * m, sy = cy + n * spacing - 0.01 * n * n;
            if (sx < 10 || sy < 10 || sx > width - 11 || sy > height - 11)
                continue;
            const double amplitude = m == 0 && n == 0 ? 5000 : 600 / (1 + 0.2 * (m * m + n * n));
            for (int y = int(sy) - 15; y <= int(sy) + 15; ++y)
                for (int x = int(sx) - 15; x <= int(sx) + 15; ++x)
                    light[std::size_t(y) * width + x] +=
                        amplitude * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * 3.0 * 3.0));
        }
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 2);
    grid.values.resize(light.size());
    grid.saturated.resize(light.size());
    for (std::size_t i = 0; i < light.size(); ++i) {
        const double v = std::clamp(std::round(light[i] + noise(random)), 0.0, 255.0);
        grid.values[i] = v;
        grid.saturated[i] = v >= 255 ? 1 : 0;
    }
    return grid;
}

void BM_Pattern(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const logic::IntensityGrid grid = meshPhoto(width, height, std::min(width, height) / 15.0);
    logic::LatticeSetup setup;
    setup.screenDistance = kScreen;
    setup.wavelength = kLambda;
    int spots = 0;
    bool lattice = false;
    for (auto _ : state) {
        const std::vector<logic::PatternSpot> found = logic::FindPatternSpots(grid);
        const logic::LatticeSearch fit = logic::FitLattice(logic::LatticePoints(found), setup);
        spots = int(found.size());
        lattice = fit.lattice.has_value();
        benchmark::DoNotOptimize(fit);
    }
    state.counters["spots"] = spots;
    state.counters["lattice"] = lattice ? 1 : 0;
}
BENCHMARK(BM_Pattern)->Args({4000, 3000})->Args({8000, 8000})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
