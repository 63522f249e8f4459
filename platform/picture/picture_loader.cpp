/*
 * Decodes bitmap pictures, from bytes in memory or from a file, into a QImage. LoadPicture encodes
 * the path into native bytes, and LoadNativePicture accepts only a ".bmp" name before opening the
 * file. Both routes then go through decodeBitmap. It reads the layout, allocates width × height ×
 * 4 bytes with allocatePixelMemory and decodes into them. It then gives the memory to the QImage,
 * which frees it through releasePixelBlock. Bitmap errors come out as PictureError.
 */
#include "picture_loader.h"

#include "bmp_decoder.h"
#include "file_source.h"
#include "native_path.h"
#include "pixel_memory.h"

#include <QFile>

namespace platform {

namespace {

// The extension as written in the file's name, without its dot.
QString extensionOf(const QString& path)
{
    // lastIndexOf gives -1 when there is no slash, so mid(0) keeps the whole name; "a.d/pic.BMP"
    // gives "pic.BMP", so a dot in a directory is never taken.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Carries the size along with the pointer, because freePixelMemory needs both.
struct PixelBlock {
    std::uint32_t* pixels;
    std::uint64_t bytes;
};

// QImage calls this once its last copy lets go of the pixels; it frees them and then the block
// itself.
void releasePixelBlock(void* info)
{
    auto* block = static_cast<PixelBlock*>(info);
    freePixelMemory(block->pixels, block->bytes);
    delete block;
}

QImage decodeBitmap(bmp::ByteSource& source)
{
    try {
        const bmp::Layout layout = bmp::ReadLayout(source);
        // The product is taken in 64 bits: 40000 × 30000 × 4 = 4.8e9 bytes, which is beyond 32
        // bits.
        const std::uint64_t bytes = std::uint64_t{layout.width} * layout.height * 4;
        std::uint32_t* pixels = allocatePixelMemory(bytes);
        if (pixels == nullptr)
            bmp::throwTooLarge(layout.width, layout.height);
        // Until the QImage is built nothing owns the pixels, so any exception from decoding must
        // free them here before passing on.
        try {
            bmp::DecodePixels(layout, source, pixels);
        } catch (...) {
            freePixelMemory(pixels, bytes);
            throw;
        }
        // The image takes the pixels without copying and frees them itself.
        return QImage(reinterpret_cast<uchar*>(pixels), int(layout.width), int(layout.height),
                      qsizetype(layout.width) * 4, QImage::Format_RGB32, releasePixelBlock,
                      new PixelBlock{pixels, bytes});
    } catch (const bmp::BmpError& error) {
        // Only BmpError is converted; any other exception passes through unchanged.
        throw PictureError(error.what());
    }
}

} // namespace

QImage DecodePicture(const std::uint8_t* data, std::size_t size)
{
    bmp::MemorySource source(data, size);
    return decodeBitmap(source);
}

QImage LoadNativePicture(const QByteArray& nativePath)
{
    const QString extension = extensionOf(ShownName(nativePath));
    // The test ignores letter case, so "photo.Bmp" passes; a name with no dot gives an empty
    // extension and the message "(.)".
    if (extension.compare(QLatin1String("bmp"), Qt::CaseInsensitive) != 0)
        throw PictureError("Unknown picture file extension (." + extension.toStdString() + ")");
    // The file is opened only after the extension check.
    FileSource source(nativePath);
    return decodeBitmap(source);
}

QImage LoadPicture(const QString& path)
{
    return LoadNativePicture(QFile::encodeName(path));
}

} // namespace platform
