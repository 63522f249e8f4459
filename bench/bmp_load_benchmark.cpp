// Loading large bitmaps: our loader against Qt's QImageReader, on the same
// files, made by this program in a temporary folder:
//   8000 x 8000 at 24 bits (192 MB of pixel data) and at 8 bits with a
//   palette (64 MB). Prints the time ratio per picture at the end.
// Each run also reports the peak memory that one load added to the process
// (resident high-water mark, reset before the load) beside the size of the
// decoded picture.

#include "picture_loader.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 8000;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void put32(std::vector<char>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char(v >> (8 * i));
}

// Writes a bottom-up, uncompressed bitmap of kSide x kSide with a pattern.
QString makeBitmap(const char* name, int bitCount)
{
    const QString path = folder().filePath(name);
    if (QFile::exists(path))
        return path;
    const std::uint32_t rowBytes = (kSide * bitCount + 31) / 32 * 4;
    const std::uint32_t paletteBytes = bitCount == 8 ? 1024 : 0;
    std::vector<char> header(54 + paletteBytes, 0);
    header[0] = 'B';
    header[1] = 'M';
    put32(header, 2, 54 + paletteBytes + rowBytes * kSide);
    put32(header, 10, 54 + paletteBytes);
    put32(header, 14, 40);
    put32(header, 18, kSide);
    put32(header, 22, kSide);
    header[26] = 1;
    header[28] = char(bitCount);
    for (std::uint32_t i = 0; i < paletteBytes / 4; ++i)
        put32(header, 54 + 4 * i, i * 0x010203u);
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary);
    out.write(header.data(), std::streamsize(header.size()));
    std::vector<char> row(rowBytes);
    for (int y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < rowBytes; ++x)
            row[x] = char(x * 7 + y * 3);
        out.write(row.data(), std::streamsize(row.size()));
    }
    return path;
}

long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// Resets the resident high-water mark to the current resident size.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

template <typename Load>
void measure(benchmark::State& state, const QString& path, Load load)
{
    double peakMegabytes = 0;
    double pictureMegabytes = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const long before = statusKilobytes("VmRSS");
        QImage picture = load(path);
        benchmark::DoNotOptimize(picture.constBits());
        peakMegabytes = double(statusKilobytes("VmHWM") - before) / 1024;
        pictureMegabytes = double(picture.sizeInBytes()) / (1024 * 1024);
        if (picture.isNull())
            state.SkipWithError("picture not loaded");
    }
    state.counters["peak_added_MB"] = peakMegabytes;
    state.counters["picture_MB"] = pictureMegabytes;
}

QImage loadWithOurs(const QString& path)
{
    return platform::LoadPicture(path);
}

QImage loadWithQt(const QString& path)
{
    QImageReader reader(path);
    return reader.read();
}

void OurLoader24Bit(benchmark::State& state) { measure(state, makeBitmap("rgb24.bmp", 24), loadWithOurs); }
void QtReader24Bit(benchmark::State& state) { measure(state, makeBitmap("rgb24.bmp", 24), loadWithQt); }
void OurLoader8Bit(benchmark::State& state) { measure(state, makeBitmap("pal8.bmp", 8), loadWithOurs); }
void QtReader8Bit(benchmark::State& state) { measure(state, makeBitmap("pal8.bmp", 8), loadWithQt); }

BENCHMARK(OurLoader24Bit)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(QtReader24Bit)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(OurLoader8Bit)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(QtReader8Bit)->Unit(benchmark::kMillisecond)->MinTime(2);

// Keeps each benchmark's mean time to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    // Qt refuses pictures over 128 MB by default; lift that for a fair race.
    QImageReader::setAllocationLimit(0);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* kind : {"24Bit", "8Bit"}) {
        const auto ours = reporter.seconds.find(std::string("OurLoader") + kind);
        const auto qt = reporter.seconds.find(std::string("QtReader") + kind);
        if (ours != reporter.seconds.end() && qt != reporter.seconds.end() && ours->second > 0)
            std::printf("%s: our loader is %.1f times as fast as QImageReader\n", kind, qt->second / ours->second);
    }
    benchmark::Shutdown();
    return 0;
}
