// A 4000 x 3000 16-bit grey picture, as a TIFF (strips of 16 rows,
// uncompressed and LZW) and as a PNG, loaded through our loader and through
// the same library used directly into one buffer (libtiff, libpng): the
// time, and the bytes each keeps. The display copy the picture window makes
// (one byte a pixel) is timed on its own.

#include "picture/picture_file_loader.h"
#include "picture/pixel_memory.h"
#include "picture/stored_levels.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <tiffio.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

std::uint16_t level(int x, int y)
{
    return std::uint16_t((x * 7 + y * 13) % 4096); // 12 bits of data
}

QString writeTiff(const QString& path, int compression)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint16_t> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x)
            row[std::size_t(x)] = level(x, y);
        TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
    }
    TIFFClose(tiff);
    return path;
}

QString writePng(const QString& path)
{
    QImage picture(kWidth, kHeight, QImage::Format_Grayscale16);
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(picture.scanLine(y));
        for (int x = 0; x < kWidth; ++x)
            row[x] = level(x, y);
    }
    picture.save(path, "PNG", 100); // fastest compression: the reading is timed
    return path;
}

struct Files {
    QTemporaryDir folder;
    QString tiff = writeTiff(folder.filePath("raw.tif"), COMPRESSION_NONE);
    QString lzw = writeTiff(folder.filePath("lzw.tif"), COMPRESSION_LZW);
    QString png = writePng(folder.filePath("grey.png"));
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
    std::size_t kept = 0;
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "rm");
        std::vector<std::uint16_t> pixels(std::size_t(kWidth) * kHeight);
        const tmsize_t strip = TIFFStripSize(tiff);
        auto* at = reinterpret_cast<std::uint8_t*>(pixels.data());
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s)
            at += TIFFReadEncodedStrip(tiff, s, at, strip);
        TIFFClose(tiff);
        kept = pixels.size() * 2;
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["kept_MB"] = double(kept) / 1e6;
}

// The same into fresh pages, as a first load has them (the loop above
// reuses the heap memory its previous round freed).
void libtiffDirectlyIntoFreshPages(benchmark::State& state, const QString& path)
{
    qsizetype kept = 0;
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "rm");
        QImage pixels = platform::NewPictureImage(kWidth, kHeight, QImage::Format_Grayscale16);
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

void libpngDirectly(benchmark::State& state, const QString& path)
{
    std::size_t kept = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, file);
        png_read_info(png, info);
        png_set_swap(png);
        png_read_update_info(png, info);
        std::vector<std::uint16_t> pixels(std::size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            png_read_row(png, reinterpret_cast<png_bytep>(pixels.data() + std::size_t(y) * kWidth), nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        kept = pixels.size() * 2;
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["kept_MB"] = double(kept) / 1e6;
}

void displayCopy(benchmark::State& state)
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

BENCHMARK_CAPTURE(ourLoader, tiff_uncompressed, files().tiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libtiffDirectly, tiff_uncompressed, files().tiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libtiffDirectlyIntoFreshPages, tiff_uncompressed, files().tiff)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ourLoader, tiff_lzw, files().lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libtiffDirectly, tiff_lzw, files().lzw)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ourLoader, png, files().png)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libpngDirectly, png, files().png)->Unit(benchmark::kMillisecond);
BENCHMARK(displayCopy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
