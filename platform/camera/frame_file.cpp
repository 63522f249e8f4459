/*
 * Encodes a frame in memory as a deflate-compressed 16-bit grey TIFF through libtiff's client
 * callbacks, then writes the bytes whole through QSaveFile. MemoryFile is the handle those
 * callbacks share: reads, writes and seeks all move its one cursor `at`, and writes grow the
 * vector when they pass its end. Encoding finishes before the file is opened, so a frame that
 * cannot be encoded leaves nothing on disk.
 */
#include "camera/frame_file.h"

#include "camera/live_camera.h"

#include <QFileInfo>
#include <QSaveFile>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace camera {

namespace {

// The bytes libtiff writes, kept in memory (it seeks back to fill in the
// directory's place).
struct MemoryFile {
    std::vector<unsigned char> bytes;
    std::size_t at = 0;
};

tsize_t readBytes(thandle_t handle, tdata_t data, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    // A read is cut to the bytes left after the cursor; a cursor at or past the end reads nothing.
    const std::size_t n = std::min(std::size_t(size), file->bytes.size() - std::min(file->at, file->bytes.size()));
    std::memcpy(data, file->bytes.data() + file->at, n);
    file->at += n;
    return tsize_t(n);
}

tsize_t writeBytes(thandle_t handle, tdata_t data, tsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    // A write beyond the end grows the vector first; a gap left by an earlier seek past the end is
    // filled with zeros.
    if (file->bytes.size() < file->at + std::size_t(size))
        file->bytes.resize(file->at + std::size_t(size));
    std::memcpy(file->bytes.data() + file->at, data, std::size_t(size));
    file->at += std::size_t(size);
    return size;
}

toff_t seekTo(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    // Any whence other than SEEK_CUR or SEEK_END counts from the start, as SEEK_SET does.
    const std::size_t from = whence == SEEK_CUR ? file->at : whence == SEEK_END ? file->bytes.size() : 0;
    file->at = from + std::size_t(offset);
    return toff_t(file->at);
}

int closeFile(thandle_t) { return 0; }
toff_t sizeOf(thandle_t handle) { return toff_t(static_cast<MemoryFile*>(handle)->bytes.size()); }
int noMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void noUnmap(thandle_t, tdata_t, toff_t) {}

std::vector<unsigned char> encoded(const CameraFrame& frame)
{
    MemoryFile file;
    TIFF* tiff = TIFFClientOpen("frame", "w", &file, readBytes, writeBytes, seekTo, closeFile, sizeOf, noMap, noUnmap);
    if (tiff == nullptr)
        throw CameraError("not enough memory to write the frame");
    // The chain stops at the first field libtiff refuses, and ok false then skips every row.
    bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(frame.width)) == 1 &&
              TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(frame.height)) == 1 &&
              TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16) == 1 && TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
              TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
              TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) == 1 &&
              TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0)) == 1 &&
              TIFFSetField(tiff, TIFFTAG_MAXSAMPLEVALUE, std::uint16_t((1u << frame.bits) - 1)) == 1;
    std::vector<std::uint16_t> row(std::size_t(frame.width));
    for (int y = 0; ok && y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x)
            row[std::size_t(x)] = frame.At(std::size_t(y) * std::size_t(frame.width) + std::size_t(x));
        ok = TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1;
    }
    ok = ok && TIFFWriteDirectory(tiff) == 1;
    // Closed on success and failure alike, before any throw.
    TIFFClose(tiff);
    if (!ok)
        throw CameraError("the frame could not be encoded as TIFF");
    return std::move(file.bytes);
}

} // namespace

void SaveFrameTiff(const CameraFrame& frame, const QString& path)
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
