// The whole pattern as a user meets it: from a loaded picture (its pixels
// turned into intensities, every spot found and fitted, the lattice) on
// 12-megapixel (4000 x 3000) and 8000 x 8000 8-bit grey photos of a mesh
// with some 200 spots; and the command line on eight such 12-megapixel
// bitmaps, loading included (photos a second, process start included).
//   measure_benchmark PROGRAM [--benchmark_filter=...]

#include "mesh_photo.h"
#include "synthetic_picture.h"
#include "logic/pattern_measurement.h"
#include "state/picture_intensities.h"
#include "logic/spacing.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

std::string program;


void BM_PatternOfPicture(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const QImage picture = synthetic::GreyPicture(meshPhoto(width, height, std::min(width, height) / 15.0));
    logic::LatticeSetup setup;
    setup.wavelength = logic::kDefaultWavelength;
    setup.screenDistance = logic::kDefaultScreenDistance;
    int spots = 0;
    for (auto _ : state) {
        const logic::PatternMeasurement measured = logic::MeasurePattern(IntensitiesOf(picture, picture.rect()), setup);
        spots = int(measured.spots.size());
        benchmark::DoNotOptimize(measured);
    }
    state.counters["spots"] = spots;
}
BENCHMARK(BM_PatternOfPicture)->Args({4000, 3000})->Args({8000, 8000})->Unit(benchmark::kMillisecond);

void BM_CommandLine(benchmark::State& state)
{
    constexpr int kPhotos = 8;
    QTemporaryDir folder;
    QStringList arguments{QStringLiteral("measure"), QStringLiteral("--pattern"), QStringLiteral("--format"),
                          QStringLiteral("json")};
    for (int i = 0; i < kPhotos; ++i) {
        const QString path = folder.filePath(QStringLiteral("mesh%1.bmp").arg(i));
        if (!synthetic::GreyPicture(meshPhoto(4000, 3000, 200 + i)).save(path, "BMP")) {
            state.SkipWithError("cannot write the photos");
            return;
        }
        arguments << path;
    }
    for (auto _ : state) {
        QProcess run;
        run.setStandardOutputFile(QProcess::nullDevice());
        run.start(QString::fromStdString(program), arguments);
        if (!run.waitForFinished(120000) || run.exitCode() != 0) {
            state.SkipWithError("the command line failed");
            return;
        }
    }
    state.counters["photos_per_second"] =
        benchmark::Counter(double(kPhotos) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: measure_benchmark PROGRAM [--benchmark_filter=...]\n");
        return 2;
    }
    program = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
