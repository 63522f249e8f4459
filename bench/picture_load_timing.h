#pragma once
// The rounds of a picture-load benchmark: a load a round, and the bytes the
// last round kept (kept_MB), for our loader and a library used directly
// alike.

#include "picture/picture_file_loader.h"
#include "picture/pixel_memory.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QString>

#include <tiffio.h>

#include <cstdint>

namespace bench {

// `load` reads the picture once and returns the bytes it keeps.
template <typename Load>
void TimeLoads(benchmark::State& state, Load load)
{
    std::uint64_t kept = 0;
    for (auto _ : state)
        kept = load();
    state.counters["kept_MB"] = double(kept) / 1e6;
}

// A picture through our loader.
inline void ourLoader(benchmark::State& state, const QString& path)
{
    TimeLoads(state, [&] {
        const QImage picture = platform::LoadPicture(path);
        benchmark::DoNotOptimize(picture.constBits());
        return std::uint64_t(picture.sizeInBytes());
    });
}

// A striped TIFF read with libtiff straight into fresh pages of a
// `width` x `height` picture of `format`, strip after strip.
inline void libtiffStripsIntoFreshPages(benchmark::State& state, const QString& path, int width, int height,
                                        QImage::Format format)
{
    TimeLoads(state, [&] {
        TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "rm");
        QImage pixels = platform::NewPictureImage(width, height, format);
        const tmsize_t strip = TIFFStripSize(tiff);
        auto* at = pixels.bits();
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(tiff); ++s)
            at += TIFFReadEncodedStrip(tiff, s, at, strip);
        TIFFClose(tiff);
        benchmark::DoNotOptimize(pixels.constBits());
        return std::uint64_t(pixels.sizeInBytes());
    });
}

} // namespace bench
