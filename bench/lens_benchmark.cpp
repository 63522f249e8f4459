// What calibrating the camera costs: the board's corners found in each of
// 10 twelve-megapixel (4000 x 3000) photos of a 9 x 6 checkerboard taken
// through a 1.5 % barrel lens, then the camera model and its covariance
// fitted. Photos loaded are excluded; the photos share the usable cores
// (run under taskset -c 0,1 for two).

#include "lens/board_calibration.h"
#include "logic/usable_cores.h"
#include "synthetic_boards.h"

#include <benchmark/benchmark.h>


namespace {

std::vector<lens::GreyPhoto> boardPhotos(synthetic::BoardPlan& plan)
{
    std::mt19937 random(1);
    plan.width = 4000;
    plan.height = 3000;
    plan.samples = 2;
    plan.camera = synthetic::CameraOfFrame(plan.width, plan.height, -0.015, 1);
    std::vector<lens::GreyPhoto> photos;
    for (const synthetic::BoardPose& pose : synthetic::PosesAcrossTheFrame(10, random)) {
        synthetic::BoardPhoto photo = synthetic::RenderBoard(plan, pose, random);
        photos.push_back({photo.width, photo.height, std::move(photo.pixels)});
    }
    return photos;
}

void BM_CalibrateCamera(benchmark::State& state)
{
    synthetic::BoardPlan plan;
    const std::vector<lens::GreyPhoto> photos = boardPhotos(plan);
    const lens::BoardSize board{plan.columns, plan.rows, plan.squareMm};
    const unsigned threads = std::max(1u, logic::UsableCores());
    double rms = 0;
    for (auto _ : state) {
        std::vector<lens::BoardView> views;
        for (std::vector<logic::ImagePoint>& corners : lens::FindBoardCornersInEach(photos, board, threads))
            views.push_back({"board", std::move(corners)});
        const lens::CameraFit fit = lens::FitCamera(views, board, plan.width, plan.height);
        if (!fit.problem.empty())
            state.SkipWithError(fit.problem.c_str());
        rms = fit.camera.rmsPx;
    }
    state.counters["rms_px"] = rms;
    state.counters["threads"] = threads;
}
BENCHMARK(BM_CalibrateCamera)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

BENCHMARK_MAIN();
