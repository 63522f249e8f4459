#include "camera/frame_file.h"

#include "camera/live_camera.h"

#include <QFileInfo>
#include <QSaveFile>

#include <png.h>

#include <vector>

namespace camera {

namespace {

void append(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

std::vector<unsigned char> encoded(const CameraFrame& frame)
{
    std::vector<unsigned char> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw CameraError("not enough memory to write the frame");
    }
    std::vector<unsigned char> row(std::size_t(frame.width) * 2);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw CameraError("the frame could not be encoded as PNG");
    }
    png_set_write_fn(png, &bytes, append, nullptr);
    png_set_IHDR(png, info, png_uint_32(frame.width), png_uint_32(frame.height), 16, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_8 significant{};
    significant.gray = png_byte(frame.bits);
    png_set_sBIT(png, info, &significant);
    png_write_info(png, info);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const std::uint16_t v = frame.At(std::size_t(y) * std::size_t(frame.width) + std::size_t(x));
            row[2 * std::size_t(x)] = static_cast<unsigned char>(v >> 8); // PNG is big-endian
            row[2 * std::size_t(x) + 1] = static_cast<unsigned char>(v & 0xff);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

} // namespace

void SaveFramePng(const CameraFrame& frame, const QString& path)
{
    if (QFileInfo::exists(path))
        throw CameraError(QStringLiteral("%1 exists already; it is left as it is").arg(path).toStdString());
    const std::vector<unsigned char> bytes = encoded(frame);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) != qint64(bytes.size()) ||
        !file.commit())
        throw CameraError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
}

} // namespace camera
