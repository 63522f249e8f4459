// libFuzzer target for the readers of camera and lab pictures: the input is
// read as a TIFF, PNG, JPEG, netpbm, FITS or camera raw file (by its first
// bytes, as the loader tells them) through our readers and the libraries
// they use (libtiff, libpng, libjpeg-turbo, cfitsio, libraw), from a file
// in memory as the
// loader reads a real one; a TIFF or FITS of several pages has its second
// read too (a stack kept in one directory, ImageJ's or MetaMorph's, its
// second plane). The seeds include colour TIFFs of
// JPEG data in YCbCr, in strips and tiles, which libtiff's JPEG codec gives
// as RGB. A refusal (PictureError) is a
// good outcome; a crash, a sanitizer report or another exception is not.

#include "picture/file_source.h"
#include "picture/fits_picture.h"
#include "picture/jpeg_picture.h"
#include "picture/netpbm_picture.h"
#include "picture/picture_error.h"
#include "picture/picture_kind.h"
#include "picture/png_picture.h"
#include "picture/raw_picture.h"
#include "picture/stored_levels.h"
#include "picture/tiff_picture.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One file in memory, rewritten for each input.
int inputFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("picture", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        __builtin_trap();
    return fd;
}

QImage read(platform::FileSource& file, platform::PictureKind kind, int page)
{
    using platform::PictureKind;
    switch (kind) {
    case PictureKind::Tiff:
        return platform::ReadTiffPicture(file, {}, page);
    case PictureKind::Png:
        return platform::ReadPngPicture(file, {});
    case PictureKind::Jpeg:
        return platform::ReadJpegPicture(file, {});
    case PictureKind::Netpbm:
        return platform::ReadNetpbmPicture(file, {});
    case PictureKind::Fits:
        return platform::ReadFitsPicture(file, {}, page);
    case PictureKind::CameraRaw:
        return page == 0 ? platform::ReadRawPicture(file, {}) : QImage();
    default:
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(inputFile(data, size));
    try {
        platform::FileSource file(path);
        const platform::PictureKind kind = platform::KindByContent(file);
        if (kind == platform::PictureKind::Unknown || kind == platform::PictureKind::Bitmap)
            return 0; // bitmaps have a fuzzer of their own
        for (int page = 0; page < 2; ++page) {
            const QImage picture = read(file, kind, page);
            // What the windows then do with it.
            const QImage shown = platform::DisplayCopy(picture);
            if (!picture.isNull() && shown.isNull())
                __builtin_trap();
            if (platform::PageCount(picture) < 2)
                break;
        }
    } catch (const platform::PictureError&) {
    }
    return 0;
}
