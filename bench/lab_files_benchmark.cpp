// A 4000 x 3000 32-bit float TIFF (strips of 16 rows, uncompressed), a
// 16-bit FITS of the same size and a 24-megapixel camera raw file (a
// 6000 x 4000 DNG of 14-bit levels, uncompressed), loaded through our
// loader and through libtiff, cfitsio or libraw used directly into fresh
// pages, as a first load has them: the time, and the bytes each keeps.
// The display copy of the float picture is timed on its own.

#include "lab_file_writer.h"
#include "picture_load_timing.h"
#include "picture/float_samples.h"
#include "picture/picture_file_loader.h"
#include "picture/pixel_memory.h"
#include "picture/stored_levels.h"

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <libraw/libraw.h>
#include <tiffio.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

float level(int x, int y)
{
    return float((x * 7 + y * 13) % 4096) * 0.37f - 100.0f;
}

QString writeFloatTiff(const QString& path)
{
    synthetic::WriteFloatTiff(QFile::encodeName(path).toStdString(), kWidth, kHeight, level);
    return path;
}

constexpr int kRawWidth = 6000;
constexpr int kRawHeight = 4000;

QString writeRaw(const QString& path)
{
    synthetic::DngMosaic mosaic;
    mosaic.width = kRawWidth;
    mosaic.height = kRawHeight;
    std::fill(std::begin(mosaic.black), std::end(mosaic.black), std::uint16_t(512));
    mosaic.white = 16383;
    mosaic.site = [](int x, int y) { return std::uint16_t(512 + (x * 7 + y * 13) % 15000); };
    synthetic::WriteDng(QFile::encodeName(path).toStdString(), mosaic);
    return path;
}

QString writeFits(const QString& path)
{
    fitsfile* fits = nullptr;
    int status = 0;
    long sizes[2] = {kWidth, kHeight};
    fits_create_file(&fits, ("!" + QFile::encodeName(path)).constData(), &status);
    fits_create_img(fits, USHORT_IMG, 2, sizes, &status);
    std::vector<std::uint16_t> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            row[std::size_t(x)] = std::uint16_t((x * 7 + y * 13) % 4096);
        long first[2] = {1, y + 1};
        fits_write_pix(fits, TUSHORT, first, kWidth, row.data(), &status);
    }
    fits_close_file(fits, &status);
    return path;
}

struct Files {
    QTemporaryDir folder;
    QString tiff = writeFloatTiff(folder.filePath("float.tif"));
    QString fits = writeFits(folder.filePath("frame.fits"));
    QString raw = writeRaw(folder.filePath("frame.dng"));
};

const Files& files()
{
    static Files made;
    return made;
}

void libtiffDirectly(benchmark::State& state, const QString& path)
{
    bench::libtiffStripsIntoFreshPages(state, path, kWidth, kHeight, QImage::Format_RGBA8888);
}

// The whole image in one call, the fastest cfitsio offers.
void cfitsioDirectly(benchmark::State& state, const QString& path)
{
    bench::TimeLoads(state, [&] {
        fitsfile* fits = nullptr;
        int status = 0, any = 0;
        fits_open_image(&fits, QFile::encodeName(path).constData(), READONLY, &status);
        QImage pixels = platform::NewPictureImage(kWidth, kHeight, QImage::Format_Grayscale16);
        long first[2] = {1, 1};
        fits_read_pix(fits, TUSHORT, first, LONGLONG(kWidth) * kHeight, nullptr, pixels.bits(), &any, &status);
        fits_close_file(fits, &status);
        benchmark::DoNotOptimize(pixels.constBits());
        return std::uint64_t(pixels.sizeInBytes());
    });
}

// Opened and its levels unpacked, libraw's raw data as it keeps it.
void librawDirectly(benchmark::State& state, const QString& path)
{
    bench::TimeLoads(state, [&] {
        auto raw = std::make_unique<LibRaw>();
        raw->open_file(QFile::encodeName(path).constData());
        raw->unpack();
        benchmark::DoNotOptimize(raw->imgdata.rawdata.raw_image);
        return std::uint64_t(raw->imgdata.sizes.raw_pitch) * raw->imgdata.sizes.raw_height;
    });
}

void floatDisplayCopy(benchmark::State& state)
{
    const QImage picture = platform::LoadPicture(files().tiff);
    qsizetype kept = 0;
    for (auto _ : state) {
        const QImage shown = platform::DisplayCopy(picture);
        kept = shown.sizeInBytes();
        benchmark::DoNotOptimize(shown.constBits());
    }
    state.counters["kept_MB"] = double(kept) / 1e6;
}

} // namespace

using bench::ourLoader;

BENCHMARK_CAPTURE(ourLoader, float_tiff, files().tiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libtiffDirectly, float_tiff, files().tiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ourLoader, fits16, files().fits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cfitsioDirectly, fits16, files().fits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ourLoader, raw24mp, files().raw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(librawDirectly, raw24mp, files().raw)->Unit(benchmark::kMillisecond);
BENCHMARK(floatDisplayCopy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
