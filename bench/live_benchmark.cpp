// The live measurement's figures.
//  BM_LiveFromFakeCamera: the tests' own GigE Vision fake camera (a helper
//  process on the loopback interface) drawing a 2048 x 2048 8-bit pattern
//  that drifts slowly, measured through Aravis and the measuring thread on
//  two threads for a stretch of seconds (the argument): frames measured a
//  second, the median time from a frame's arrival to its result, and the
//  frames unaccounted for (arrived, but neither measured nor counted as
//  dropped). Run under `taskset -c 0,1` for a 2-core machine.
//  BM_AverageCoverage: Average over 100 frames of a still pattern with
//  photon noise, 200 runs, frames fed without the camera: the stated
//  standard error against the scatter of the runs' means, and the share of
//  runs whose mean lies within its standard error of the truth.
//   live_benchmark FAKE_LAB_CAMERA [benchmark options]

#include "camera/aravis_camera.h"
#include "camera/live_measurer.h"
#include "logic/live_average.h"
#include "fake_camera_helper.h"
#include "synthetic_patterns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {


void BM_LiveFromFakeCamera(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    FakeCameraProcess helper({"--serial", "VSBENCH", "--width", "2048", "--height", "2048", "--spacing", "220", "--rate", "25",
                   "--frames", "8", "--lifetime", std::to_string(int(seconds) + 60)});
    if (!helper.Ready()) {
        state.SkipWithError("the fake camera did not start");
        return;
    }
    double measuredPerSecond = 0, medianMs = 0, unaccounted = 0, lost = 0, arrivedPerSecond = 0, failed = 0;
    for (auto _ : state) {
        camera::AravisCamera live("VSBENCH");
        camera::FrameRing ring(4);
        std::mutex mutex;
        std::vector<double> latencies;
        std::uint64_t dropped = 0, bad = 0;
        {
            camera::LiveMeasurer measurer(ring, logic::DefaultCalibration(), 2, [&](const camera::LiveMeasurement& m) {
                const std::lock_guard lock(mutex);
                latencies.push_back(std::chrono::duration<double, std::milli>(m.finished - m.arrived).count());
                dropped += m.dropped;
                bad += m.lattice ? 0 : 1;
            });
            live.Start(ring);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            live.Stop();
            measurer.Stop();
        }
        const camera::RingCounts counts = ring.Counts();
        const std::lock_guard lock(mutex);
        measuredPerSecond = double(latencies.size()) / seconds;
        arrivedPerSecond = double(counts.arrived) / seconds;
        std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
        medianMs = latencies.empty() ? 0 : latencies[latencies.size() / 2];
        // Every frame that arrived was measured or counted as dropped; the
        // last ones, after the last measured frame, are not yet either.
        const std::uint64_t newest = ring.Newest() ? ring.Newest()->sequence : 0;
        const std::uint64_t afterLast = newest - (counts.taken + counts.passedOver);
        unaccounted = double(counts.arrived - counts.taken - counts.passedOver - afterLast);
        lost = double(counts.lost + counts.refused);
        failed = double(bad);
        (void)dropped;
    }
    state.counters["measured_per_s"] = measuredPerSecond;
    state.counters["arrived_per_s"] = arrivedPerSecond;
    state.counters["median_latency_ms"] = medianMs;
    state.counters["unaccounted"] = unaccounted;
    state.counters["lost_or_refused"] = lost;
    state.counters["no_lattice"] = failed;
}
BENCHMARK(BM_LiveFromFakeCamera)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

void BM_AverageCoverage(benchmark::State& state)
{
    const int runs = int(state.range(0)), frames = 100;
    std::mt19937 random(2024);
    synthetic::PatternPlan plan;
    plan.width = 240;
    plan.height = 160;
    plan.spacing1 = 50;
    plan.orders = 2;
    plan.dust = 0;
    const synthetic::PatternPhoto photo = synthetic::MakePatternPhoto(plan, random);
    synthetic::Scene scene = photo.scene;
    scene.noise = synthetic::Noise::Poisson;
    scene.noiseLevel = 1;
    const logic::Calibration setUp = logic::DefaultCalibration();
    double ratio = 0, coverage = 0, meanSe = 0, sdOfMeans = 0, bias = 0;
    for (auto _ : state) {
        std::vector<double> means, errors;
        int covered = 0;
        for (int run = 0; run < runs; ++run) {
            logic::RunningAverage average(setUp);
            for (int f = 0; f < frames; ++f) {
                const camera::LiveMeasurement m = camera::MeasureFrame(synthetic::Render(scene, random), setUp, 1);
                if (m.lattice)
                    average.Add(m.lattice->spacing);
            }
            const logic::AverageResult a = average.Result();
            means.push_back(a.mean);
            errors.push_back(a.standardError);
            covered += std::abs(a.mean - photo.spacing1) <= a.standardError ? 1 : 0;
        }
        double mean = 0;
        for (double m : means)
            mean += m / double(runs);
        double squares = 0;
        for (double m : means)
            squares += (m - mean) * (m - mean);
        sdOfMeans = std::sqrt(squares / double(runs - 1));
        meanSe = 0;
        for (double e : errors)
            meanSe += e / double(runs);
        ratio = meanSe / sdOfMeans;
        coverage = double(covered) / double(runs);
        bias = mean - photo.spacing1;
    }
    state.counters["se_over_sd_of_means"] = ratio;
    state.counters["coverage"] = coverage;
    state.counters["mean_se_um"] = meanSe;
    state.counters["sd_of_means_um"] = sdOfMeans;
    state.counters["bias_um"] = bias;
}
BENCHMARK(BM_AverageCoverage)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: live_benchmark FAKE_LAB_CAMERA [benchmark options]\n");
        return 2;
    }
    fakeCamera = argv[1];
    argv[1] = argv[0];
    ++argv;
    --argc;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
