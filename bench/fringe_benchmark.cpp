// The light along a 5000-px line with a 20-px band and its fit: the
// profile alone, the profile and the fit (the model given, and the
// program's choice), and the whole measurement with its check across the
// line, on a rendered single slit and double slit.

#include "logic/fringe_measurement.h"
#include "synthetic_fringes.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

struct Photo {
    synthetic::FringePhoto photo;
    logic::ProfileLine line;
    logic::Calibration calibration;
};

// A photo 5200 px wide and the 5000-px line across it, a 20-px band.
Photo render(double slitWidth, double separation, double screen, unsigned seed)
{
    Photo p;
    synthetic::FringePlan plan;
    plan.width = 5200;
    plan.height = 120;
    plan.slitWidth = slitWidth;
    plan.separation = separation;
    plan.screen = screen;
    std::mt19937 random(seed);
    p.photo = synthetic::RenderFringes(plan, random);
    const synthetic::Segment s = synthetic::AcrossFringes(p.photo, 2500);
    p.line = {s.x1, s.y1, s.x2, s.y2, 20};
    p.calibration.name = "bench";
    p.calibration.wavelength = plan.wavelength;
    p.calibration.screenDistance = plan.screen;
    return p;
}

const Photo& photo(bool twin)
{
    static const Photo photos[2] = {render(200, 0, 20000, 1), render(50, 200, 8000, 2)};
    return photos[twin ? 1 : 0];
}

void BM_Profile(benchmark::State& state)
{
    const Photo& p = photo(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(logic::SampleProfile(p.photo.grid, p.line));
}

void BM_ProfileAndFit(benchmark::State& state)
{
    const bool twin = state.range(0) != 0;
    const Photo& p = photo(twin);
    const std::optional<logic::FringeModel> model =
        state.range(1) ? std::optional(twin ? logic::FringeModel::Double : logic::FringeModel::Single) : std::nullopt;
    for (auto _ : state) {
        const logic::Profile profile = logic::SampleProfile(p.photo.grid, p.line);
        benchmark::DoNotOptimize(logic::FitFringes(profile, p.calibration, model));
    }
}

void BM_WholeMeasurement(benchmark::State& state)
{
    const Photo& p = photo(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(logic::MeasureFringes(p.photo.grid, p.line, p.calibration));
}

} // namespace

// Arguments: double slit (1) or single (0); the model given (1) or chosen.
BENCHMARK(BM_Profile)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileAndFit)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeMeasurement)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
