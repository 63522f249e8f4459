// A 4000 x 3000 32-bit float TIFF (strips of 16 rows, uncompressed) and a
// 16-bit FITS of the same size, loaded through our loader and through
// libtiff or cfitsio used directly into fresh pages, as a first load has
// them: the time, and the bytes each keeps. The display copy of the float
// picture is timed on its own.

#include "picture/float_samples.h"
#include "picture/picture_file_loader.h"
#include "picture/pixel_memory.h"
#include "picture/stored_levels.h"

#include <benchmark/benchmark.h>
#include <fitsio.h>
#include <tiffio.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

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
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<float> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            row[std::size_t(x)] = level(x, y);
        TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
    }
    TIFFClose(tiff);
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
};

const Files& files()
{
    static Files made;
    return made;
}

void ourLoader(benchmark::State& state, const QString& path)
{
    qsizetype kept = 0;
    for (auto _ : state) {
        const QImage picture = platform::LoadPicture(path);
        kept = picture.sizeInBytes();
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["kept_MB"] = double(kept) / 1e6;
}

void libtiffDirectly(benchmark::State& state, const QString& path)
{
    qsizetype kept = 0;
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "rm");
        QImage pixels = platform::NewPictureImage(kWidth, kHeight, QImage::Format_RGBA8888);
        const tmsize_t strip = TIFFStripSize(tiff);
        auto* at = pixels.bits();
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s)
            at += TIFFReadEncodedStrip(tiff, s, at, strip);
        TIFFClose(tiff);
        kept = pixels.sizeInBytes();
        benchmark::DoNotOptimize(pixels.constBits());
    }
    state.counters["kept_MB"] = double(kept) / 1e6;
}

// The whole image in one call, the fastest cfitsio offers.
void cfitsioDirectly(benchmark::State& state, const QString& path)
{
    qsizetype kept = 0;
    for (auto _ : state) {
        fitsfile* fits = nullptr;
        int status = 0, any = 0;
        fits_open_image(&fits, QFile::encodeName(path).constData(), READONLY, &status);
        QImage pixels = platform::NewPictureImage(kWidth, kHeight, QImage::Format_Grayscale16);
        long first[2] = {1, 1};
        fits_read_pix(fits, TUSHORT, first, LONGLONG(kWidth) * kHeight, nullptr, pixels.bits(), &any, &status);
        fits_close_file(fits, &status);
        kept = pixels.sizeInBytes();
        benchmark::DoNotOptimize(pixels.constBits());
    }
    state.counters["kept_MB"] = double(kept) / 1e6;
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

BENCHMARK_CAPTURE(ourLoader, float_tiff, files().tiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libtiffDirectly, float_tiff, files().tiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ourLoader, fits16, files().fits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cfitsioDirectly, fits16, files().fits)->Unit(benchmark::kMillisecond);
BENCHMARK(floatDisplayCopy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
