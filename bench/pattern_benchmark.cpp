// What measuring the whole pattern costs, load excluded: every spot of a
// photo found and fitted, then the lattice, on 8-bit grey photos of a
// 2-D mesh with some 200 spots (saturated zero order, noise), 12
// megapixels (4000 x 3000) and 8000 x 8000.

#include "logic/lattice_fit.h"
#include "mesh_photo.h"
#include "logic/pattern_spots.h"

#include <benchmark/benchmark.h>

namespace {

constexpr double kLambda = 0.6328;
const double kScreen = 100.0 * 284.0 / 11.0;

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
