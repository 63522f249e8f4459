#include "picture/jpeg_picture.h"

#include "picture/available_memory.h"
#include "picture/picture_file_loader.h"
#include "picture/pixel_memory.h"
#include "picture/read_failure.h"

#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace platform {

namespace {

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

// The file's bytes as the decoder reads them, a few kilobytes at a time:
// how far it has read is the load's progress, and a stop asked for by the
// progress report ends the data (the decoder then finishes at once and
// the picture is dropped).
class ReportingDevice final : public QIODevice {
public:
    ReportingDevice(const QByteArray& bytes, const LoadProgress& progress) : bytes_(bytes), progress_(progress)
    {
        open(QIODevice::ReadOnly);
    }
    // The picture's rows, once the header has told them: reads report from then on.
    void SetRows(std::uint32_t rows) { rows_ = rows; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes_.size(); }
    // Rethrows what the progress report threw, once the decoder is done.
    void rethrowStop() const
    {
        if (stop_)
            std::rethrow_exception(stop_);
    }

protected:
    qint64 readData(char* data, qint64 wanted) override
    {
        if (stop_)
            return -1;
        const qint64 at = pos();
        const qint64 count = std::min(wanted, qint64(bytes_.size()) - at);
        if (count <= 0)
            return 0;
        std::memcpy(data, bytes_.constData() + at, std::size_t(count));
        if (progress_ && rows_ > 0) {
            try {
                progress_(std::uint32_t(double(at + count) / double(bytes_.size()) * rows_), rows_);
            } catch (...) {
                stop_ = std::current_exception();
                return -1;
            }
        }
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray& bytes_;
    const LoadProgress& progress_;
    std::uint32_t rows_ = 0;
    std::exception_ptr stop_;
};

} // namespace

QImage ReadJpegPicture(FileSource& file, const LoadProgress& progress)
{
    if (!FitsInMemory(file.size(), AvailableMemory()))
        ThrowUnreadable(file, "there is not enough memory to read it");
    QByteArray bytes(qsizetype(file.size()), Qt::Uninitialized);
    file.copyTo(0, std::size_t(file.size()), reinterpret_cast<std::uint8_t*>(bytes.data()));
    // Our own bound below takes the place of Qt's fixed one (256 MB).
    static const bool unlimited = [] {
        QImageReader::setAllocationLimit(0);
        return true;
    }();
    (void)unlimited;
    ReportingDevice device(bytes, progress);
    QImageReader reader(&device, "jpeg");
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid())
        ThrowUnreadable(file, "it is not a JPEG file, or its header is damaged");
    // Decoded at 4 bytes a pixel at most, beside the file's bytes.
    if (!FitsInMemory(std::uint64_t(file.size()) + std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4,
                      AvailableMemory()))
        ThrowTooLarge(file, std::uint64_t(size.width()), std::uint64_t(size.height()));
    if (!endsItsScans(bytes))
        ThrowUnreadable(file, "the file is cut short");
    // The pixels through the same reader: the device reports how far it has
    // read in rows of the picture.
    device.SetRows(std::uint32_t(size.height()));
    QImage image;
    const bool read = reader.read(&image);
    device.rethrowStop();
    if (!read || image.isNull())
        ThrowUnreadable(file, "the file is damaged (" + reader.errorString().toStdString() + ")");
    return image;
}

} // namespace platform
