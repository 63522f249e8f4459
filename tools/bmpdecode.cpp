// Loads a picture file through the program's own loader and reports it.
// Usage: bmpdecode FILE [OUT.png | OUT.raw]
// Prints "WIDTH HEIGHT" on success (and writes OUT.png when asked); prints
// the loader's message on standard error and exits 1 on failure.
// OUT.raw gets the stored values: a line "WIDTH HEIGHT CHANNELS BITS
// MAXIMUM PAGES", then the samples row by row, grey (1 channel) or red,
// green, blue (3), a byte each at 8 bits, little-endian at 16.

#include "picture/picture_file_loader.h"
#include "picture/stored_levels.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

bool writeStored(const QImage& picture, const char* path)
{
    const bool deep = platform::HasDeepLevels(picture);
    const bool grey = picture.format() == QImage::Format_Grayscale16 || picture.format() == QImage::Format_Grayscale8;
    const int channels = grey ? 1 : 3;
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr)
        return false;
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
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bmpdecode FILE [OUT.png]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QImage picture;
    try {
        picture = platform::LoadPicture(path);
    } catch (const platform::PictureError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("%d %d\n", picture.width(), picture.height());
    if (argc == 3 && QByteArray(argv[2]).endsWith(".raw")) {
        if (!writeStored(picture, argv[2])) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && !picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
