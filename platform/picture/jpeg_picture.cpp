#include "picture/jpeg_picture.h"

#include "bmp_error.h"
#include "picture/available_memory.h"
#include "picture/picture_error.h"
#include "picture/pixel_memory.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <string>

namespace platform {

namespace {

[[noreturn]] void fail(const FileSource& file, const std::string& what)
{
    throw PictureError("Cannot read picture " + file.ShownPath().toStdString() + ": " + what + ".");
}

// Whether the data ends its last scan with an end-of-image marker. Scan
// data never holds a marker byte pair (a 0xFF in it is followed by 0), so
// a file cut short within its pixels has no FF D9 after its last FF DA.
// The decoder itself fills a cut-off picture with grey and calls it whole.
bool endsItsScans(const QByteArray& bytes)
{
    const qsizetype lastScan = bytes.lastIndexOf(QByteArrayView("\xFF\xDA", 2));
    const qsizetype lastEnd = bytes.lastIndexOf(QByteArrayView("\xFF\xD9", 2));
    return lastScan >= 0 && lastEnd > lastScan;
}

} // namespace

QImage ReadJpegPicture(FileSource& file)
{
    if (!FitsInMemory(file.size(), AvailableMemory()))
        fail(file, "there is not enough memory to read it");
    QByteArray bytes(qsizetype(file.size()), Qt::Uninitialized);
    file.copyTo(0, std::size_t(file.size()), reinterpret_cast<std::uint8_t*>(bytes.data()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Our own bound above takes the place of Qt's fixed one (256 MB).
    static const bool unlimited = [] {
        QImageReader::setAllocationLimit(0);
        return true;
    }();
    (void)unlimited;
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid())
        fail(file, "it is not a JPEG file, or its header is damaged");
    // Decoded at 4 bytes a pixel at most, beside the file's bytes.
    if (!FitsInMemory(std::uint64_t(file.size()) + std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4,
                      AvailableMemory()))
        bmp::throwTooLarge(size.width(), size.height());
    if (!endsItsScans(bytes))
        fail(file, "the file is cut short");
    QImage image;
    if (!reader.read(&image) || image.isNull())
        fail(file, "the file is damaged (" + reader.errorString().toStdString() + ")");
    return image;
}

} // namespace platform
