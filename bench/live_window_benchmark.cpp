// The live window's own figures: the tests' GigE Vision fake camera drawing
// a 2048 x 2048 8-bit pattern that drifts slowly, opened in the live window
// (offscreen) for a stretch of seconds (the argument), the frames shown as
// they arrive: frames measured a second and the median time from a
// frame's arrival to its number on screen, as the window counts them.
// Run under `taskset -c 0,1` for a 2-core machine.
//   live_window_benchmark FAKE_LAB_CAMERA [benchmark options]

#include "fake_camera_helper.h"
#include "window_benchmarks.h"
#include "ui/live_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

void BM_LiveWindowFromFakeCamera(benchmark::State& state)
{
    const double seconds = double(state.range(0));
    FakeCameraProcess camera({"--serial", "VSWINBENCH", "--width", "2048", "--height", "2048", "--spacing", "220",
                              "--rate", "25", "--frames", "8", "--lifetime", std::to_string(int(seconds) + 60)});
    if (!camera.Ready()) {
        state.SkipWithError("the fake camera did not start");
        return;
    }
    double measuredPerSecond = 0, medianMs = 0, dropped = 0;
    for (auto _ : state) {
        LiveForm live;
        live.RefreshCameras();
        live.show();
        live.OpenCamera(QStringLiteral("Aravis-Fake-VSWINBENCH"));
        if (!live.CameraOpen()) {
            state.SkipWithError(qPrintable(live.StatusLabel->text()));
            return;
        }
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < qint64(seconds * 1000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        measuredPerSecond = double(live.Measured()) / seconds;
        medianMs = live.MedianLatencyMs();
        dropped = double(live.Dropped());
        live.close();
    }
    state.counters["measured_per_s"] = measuredPerSecond;
    state.counters["median_latency_ms"] = medianMs;
    state.counters["not_measured"] = dropped;
}
BENCHMARK(BM_LiveWindowFromFakeCamera)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: live_window_benchmark FAKE_LAB_CAMERA [benchmark options]\n");
        return 2;
    }
    fakeCamera = argv[1];
    argv[1] = argv[0];
    ++argv;
    --argc;
    return RunWindowBenchmarks(argc, argv);
}
