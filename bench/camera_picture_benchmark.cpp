// A 4000 x 3000 16-bit grey picture, as a TIFF (strips of 16 rows,
// uncompressed and LZW) and as a PNG, loaded through our loader and through
// the same library used directly into one buffer (libtiff, libpng): the
// time, and the bytes each keeps. The display copy the picture window makes
// (one byte a pixel) is timed on its own. The first page of a TIFF of a
// million pages opens without walking them all.

#include "picture_load_timing.h"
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
#include <cstring>
#include <fstream>
#include <vector>

namespace {

using bench::ourLoader; // its reports named as before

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

void libtiffDirectly(benchmark::State& state, const QString& path)
{
    bench::TimeLoads(state, [&] {
        TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "rm");
        std::vector<std::uint16_t> pixels(std::size_t(kWidth) * kHeight);
        const tmsize_t strip = TIFFStripSize(tiff);
        auto* at = reinterpret_cast<std::uint8_t*>(pixels.data());
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s)
            at += TIFFReadEncodedStrip(tiff, s, at, strip);
        TIFFClose(tiff);
        benchmark::DoNotOptimize(pixels.data());
        return std::uint64_t(pixels.size() * 2);
    });
}

// The same into fresh pages, as a first load has them (the loop above
// reuses the heap memory its previous round freed).
void libtiffDirectlyIntoFreshPages(benchmark::State& state, const QString& path)
{
    bench::libtiffStripsIntoFreshPages(state, path, kWidth, kHeight, QImage::Format_Grayscale16);
}

void libpngDirectly(benchmark::State& state, const QString& path)
{
    bench::TimeLoads(state, [&] {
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
        benchmark::DoNotOptimize(pixels.data());
        return std::uint64_t(pixels.size() * 2);
    });
}

// A million pages of one grey pixel each, written as bytes (libtiff would
// take a minute): every page its directory of eight entries, then its pixel.
QString writeManyPages(const QString& path, std::uint32_t pages)
{
    constexpr std::uint32_t kEntries = 8;
    constexpr std::uint32_t kPageBytes = 2 + kEntries * 12 + 4 + 2; // the pixel, padded to even
    std::vector<char> bytes(8 + std::size_t(pages) * kPageBytes, 0);
    const auto put = [&](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + std::size_t(i)] = char(value >> (8 * i));
    };
    std::memcpy(bytes.data(), "II*\0", 4);
    put(4, 8, 4);
    for (std::uint32_t page = 0; page < pages; ++page) {
        const std::size_t at = 8 + std::size_t(page) * kPageBytes;
        const std::uint32_t pixel = std::uint32_t(at) + 2 + kEntries * 12 + 4;
        put(at, kEntries, 2);
        const std::uint32_t entries[kEntries][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8},      {259, 3, 1},
                                                    {262, 3, 1}, {273, 4, pixel}, {278, 3, 1}, {279, 4, 1}};
        for (std::uint32_t e = 0; e < kEntries; ++e) {
            const std::size_t entry = at + 2 + e * 12;
            put(entry, entries[e][0], 2);
            put(entry + 2, entries[e][1], 2);
            put(entry + 4, 1, 4);
            put(entry + 8, entries[e][2], entries[e][1] == 3 ? 2 : 4);
        }
        put(at + 2 + kEntries * 12, page + 1 < pages ? std::uint32_t(at + kPageBytes) : 0, 4);
        bytes[pixel] = char(page % 256);
    }
    std::ofstream(QFile::encodeName(path).constData(), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

void firstPageOfAMillionPages(benchmark::State& state)
{
    static QTemporaryDir folder;
    static const QString path = writeManyPages(folder.filePath("million.tif"), 1000000);
    int pages = 0;
    for (auto _ : state) {
        const QImage picture = platform::LoadPicture(path);
        pages = platform::PageCount(picture);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["pages_counted"] = pages;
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
BENCHMARK(firstPageOfAMillionPages)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
