// Loads a picture file through the program's own loader and reports it.
// Usage: bmpdecode FILE [OUT.png | OUT.raw]
// Prints "WIDTH HEIGHT" on success (and writes OUT.png when asked); prints
// the loader's message on standard error and exits 1 on failure.
// OUT.raw gets the stored values: a line "WIDTH HEIGHT CHANNELS BITS
// MAXIMUM PAGES", then the samples row by row, grey (1 channel) or red,
// green, blue (3), a byte each at 8 bits, little-endian at 16; float
// samples as BITS 32, little-endian float32, MAXIMUM the saturation level
// the file states or "none".
// A third argument PAGE (from 0) reads that page.

#include "picture/float_samples.h"
#include "picture/picture_file_loader.h"
#include "picture/stored_levels.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

bool writeFloats(const QImage& picture, std::FILE* out)
{
    const std::optional<double> saturation = platform::FloatSaturation(picture);
    std::fprintf(out, "%d %d 1 32 %s %d\n", picture.width(), picture.height(),
                 saturation ? QByteArray::number(*saturation, 'g', 17).constData() : "none", platform::PageCount(picture));
    for (int y = 0; y < picture.height(); ++y)
        std::fwrite(platform::FloatRow(picture, y), sizeof(float), std::size_t(picture.width()), out);
    return std::fclose(out) == 0;
}

bool writeStored(const QImage& picture, const char* path)
{
    const bool deep = platform::HasDeepLevels(picture);
    const bool grey = picture.format() == QImage::Format_Grayscale16 || picture.format() == QImage::Format_Grayscale8;
    const int channels = grey ? 1 : 3;
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr)
        return false;
    if (platform::HasFloatSamples(picture))
        return writeFloats(picture, out);
    std::fprintf(out, "%d %d %d %d %d %d\n", picture.width(), picture.height(), channels, deep ? 16 : 8,
                 platform::StoredMaximum(picture), platform::PageCount(picture));
    const QImage rgb = deep || grey ? QImage() : picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        if (deep) {
            const auto* row = reinterpret_cast<const std::uint16_t*>(picture.constScanLine(y));
            const int step = grey ? 1 : 4;
            for (int x = 0; x < picture.width(); ++x)
                for (int c = 0; c < channels; ++c) {
                    const std::uint16_t v = row[x * step + c];
                    const unsigned char bytes[2] = {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)};
                    std::fwrite(bytes, 1, 2, out);
                }
        } else {
            const QImage& source = grey ? picture : rgb;
            std::fwrite(source.constScanLine(y), 1, std::size_t(picture.width() * channels), out);
        }
    }
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: bmpdecode FILE [OUT.png | OUT.raw [PAGE]]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int page = argc == 4 ? std::atoi(argv[3]) : 0;
    QImage picture;
    try {
        picture = platform::LoadPicture(path, {}, page);
    } catch (const platform::PictureError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("%d %d\n", picture.width(), picture.height());
    if (argc >= 3 && QByteArray(argv[2]).endsWith(".raw")) {
        if (!writeStored(picture, argv[2])) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc >= 3 && !picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
