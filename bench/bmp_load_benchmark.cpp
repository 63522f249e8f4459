// Loading bitmaps of every kind: our loader against Qt's QImageReader on the
// same files, made by this program in a temporary folder. Kinds: 24-bit,
// 32-bit with and without alpha, 16-bit 5-6-5 and 5-5-5, 8-, 4- and 1-bit
// palettes, RLE8 and RLE4; each at 4000 x 3000 and 8000 x 8000.
// Each run reports the peak memory one load added to the process (resident
// high-water mark, reset before the load) beside the decoded picture's
// size; the time ratio and the memory of both loaders are printed per
// picture at the end.
//   bmp_load_benchmark [--benchmark_filter=...]

#include "picture/picture_file_loader.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Kind {
    const char* name;
    unsigned bits;
    unsigned compression; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    std::vector<std::uint32_t> masks;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> all = {
        {"rgb24", 24, 0, {}},
        {"rgb32", 32, 0, {}},
        {"argb32", 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
        {"rgb565", 16, 3, {0xF800, 0x07E0, 0x001F, 0}},
        {"rgb555", 16, 0, {}},
        {"pal8", 8, 0, {}},
        {"pal4", 4, 0, {}},
        {"pal1", 1, 0, {}},
        {"rle8", 8, 1, {}},
        {"rle4", 4, 2, {}},
    };
    return all;
}

struct Size {
    int width;
    int height;
};
constexpr Size kSizes[] = {{4000, 3000}, {8000, 8000}};

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

void put16(std::vector<char>& out, std::size_t at, std::uint32_t v)
{
    out[at] = char(v);
    out[at + 1] = char(v >> 8);
}

void put32(std::vector<char>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char(v >> (8 * i));
}

// One row of pixel data: a pattern that changes along the row and from row
// to row, as a photo's noise does. RLE rows mix runs and literal stretches.
std::vector<char> rowOf(const Kind& kind, int width, int y)
{
    if (kind.compression == 1 || kind.compression == 2) {
        std::vector<char> row;
        const bool rle4 = kind.compression == 2;
        for (int x = 0; x < width;) {
            const int left = width - x;
            if ((x / 64 + y) % 2 == 0) { // a run of up to 32 pixels
                const int count = std::min(left, 32);
                row.push_back(char(count));
                row.push_back(char(rle4 ? 0x5A : (x + y) & 0xFF));
                x += count;
            } else { // a literal run of up to 32 pixels
                const int count = std::min(left, 32);
                if (count < 3) {
                    row.push_back(char(count));
                    row.push_back(char(7));
                } else {
                    row.push_back(0);
                    row.push_back(char(count));
                    const int bytes = rle4 ? (count + 1) / 2 : count;
                    for (int i = 0; i < bytes; ++i)
                        row.push_back(char((x * 7 + i * 13 + y) & 0xFF));
                    if (bytes % 2 != 0)
                        row.push_back(0);
                }
                x += count;
            }
        }
        row.push_back(0);
        row.push_back(0);
        return row;
    }
    const std::size_t rowBytes = (std::size_t(width) * kind.bits + 31) / 32 * 4;
    std::vector<char> row(rowBytes);
    for (std::size_t x = 0; x < rowBytes; ++x)
        row[x] = char(x * 7 + std::size_t(y) * 3);
    if (kind.masks.size() == 4 && kind.masks[3] != 0) // half of the pixels half transparent
        for (std::size_t x = 3; x < rowBytes; x += 8)
            row[x] = char(0x80);
    return row;
}

QString makeBitmap(const Kind& kind, Size size)
{
    const QString path = folder().filePath(QStringLiteral("%1-%2x%3.bmp").arg(kind.name).arg(size.width).arg(size.height));
    if (QFile::exists(path))
        return path;
    const bool v5 = kind.compression == 3;
    const std::uint32_t headerSize = v5 ? 124 : 40;
    const std::uint32_t paletteBytes = kind.bits <= 8 ? 4u << kind.bits : 0;
    const std::uint32_t offset = 14 + headerSize + paletteBytes;
    std::vector<char> header(offset, 0);
    header[0] = 'B';
    header[1] = 'M';
    put32(header, 10, offset);
    put32(header, 14, headerSize);
    put32(header, 18, std::uint32_t(size.width));
    put32(header, 22, std::uint32_t(size.height));
    put16(header, 26, 1);
    put16(header, 28, kind.bits);
    put32(header, 30, kind.compression);
    for (std::size_t i = 0; i < kind.masks.size(); ++i)
        put32(header, 54 + 4 * i, kind.masks[i]);
    if (v5)
        put32(header, 14 + 56, 0x73524742); // sRGB
    for (std::uint32_t i = 0; i < paletteBytes / 4; ++i) // a grey ramp, as cameras write
        put32(header, 14 + headerSize + 4 * i, (i * 255 / ((paletteBytes / 4) - 1)) * 0x010101u);
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary);
    out.write(header.data(), std::streamsize(header.size()));
    for (int y = 0; y < size.height; ++y) {
        const std::vector<char> row = rowOf(kind, size.width, y);
        out.write(row.data(), std::streamsize(row.size()));
    }
    if (kind.compression == 1 || kind.compression == 2)
        out.write("\0\1", 2);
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

std::map<std::string, double> peakMegabytes;

template <typename Load>
void measure(benchmark::State& state, const std::string& name, const QString& path, Load load)
{
    double peak = 0;
    double picture = 0;
    for (auto _ : state) {
        resetPeakMemory();
        const long before = statusKilobytes("VmRSS");
        QImage image = load(path);
        benchmark::DoNotOptimize(image.constBits());
        peak = std::max(peak, double(statusKilobytes("VmHWM") - before) / 1024);
        picture = double(image.sizeInBytes()) / (1024 * 1024);
        if (image.isNull())
            state.SkipWithError("picture not loaded");
    }
    peakMegabytes[name] = peak;
    state.counters["peak_added_MB"] = peak;
    state.counters["picture_MB"] = picture;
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

std::string pictureName(const Kind& kind, Size size)
{
    return std::string(kind.name) + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Keeps each benchmark's time to print the ratios after the table: the
// median of its repetitions (with --benchmark_repetitions the reporter also
// sees the aggregate rows, the spread among them, which are no time of a
// load), or its one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                repetitions[name].push_back(run.GetAdjustedRealTime());
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The benchmark's time, or none when it did not run.
    std::optional<double> seconds(const std::string& name) const
    {
        if (const auto median = medians.find(name); median != medians.end())
            return median->second;
        const auto runs = repetitions.find(name);
        if (runs == repetitions.end() || runs->second.empty())
            return std::nullopt;
        std::vector<double> sorted = runs->second;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : 0.5 * (sorted[n / 2 - 1] + sorted[n / 2]);
    }

private:
    std::map<std::string, std::vector<double>> repetitions;
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv)
{
    // A fixed threshold: every picture is mapped and unmapped, so that
    // neither loader reuses memory the other freed and each load's added
    // memory shows.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Qt refuses pictures over 128 MB by default; lift that for a fair race.
    QImageReader::setAllocationLimit(0);
    for (const Size size : kSizes) {
        for (const Kind& kind : kinds()) {
            const std::string picture = pictureName(kind, size);
            for (const char* loader : {"Ours", "Qt"}) {
                const std::string name = std::string(loader) + "/" + picture;
                const bool ours = loader[0] == 'O';
                benchmark::RegisterBenchmark(name.c_str(), [name, &kind, size, ours](benchmark::State& state) {
                    measure(state, name, makeBitmap(kind, size), ours ? loadWithOurs : loadWithQt);
                })->Unit(benchmark::kMillisecond)->MinTime(1);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-20s %10s %10s %7s %12s %12s\n", "picture", "ours ms", "Qt ms", "ratio", "ours MB", "Qt MB");
    for (const Size size : kSizes) {
        for (const Kind& kind : kinds()) {
            const std::string picture = pictureName(kind, size);
            const std::optional<double> ours = reporter.seconds("Ours/" + picture);
            const std::optional<double> qt = reporter.seconds("Qt/" + picture);
            if (!ours || !qt || *ours <= 0)
                continue;
            std::printf("%-20s %10.1f %10.1f %6.1fx %12.1f %12.1f\n", picture.c_str(), *ours, *qt, *qt / *ours,
                        peakMegabytes["Ours/" + picture],
                        peakMegabytes["Qt/" + picture]);
        }
    }
    benchmark::Shutdown();
    return 0;
}
