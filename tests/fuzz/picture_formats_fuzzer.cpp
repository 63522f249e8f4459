// libFuzzer target for the readers of camera pictures: the input is read
// as a TIFF, PNG or JPEG file (by its first bytes) through our readers and
// the libraries they use (libtiff, libpng, libjpeg-turbo), from a file in
// memory as the loader reads a real one. The seeds include colour TIFFs of
// JPEG data in YCbCr, in strips and tiles, which libtiff's JPEG codec gives
// as RGB. A refusal (PictureError) is a
// good outcome; a crash, a sanitizer report or another exception is not.

#include "picture/file_source.h"
#include "picture/jpeg_picture.h"
#include "picture/picture_error.h"
#include "picture/png_picture.h"
#include "picture/stored_levels.h"
#include "picture/tiff_picture.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

enum class Kind { None, Tiff, Png, Jpeg };

Kind kindOf(const std::uint8_t* data, std::size_t size)
{
    if (size >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
        return Kind::Tiff;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
        return Kind::Png;
    if (size >= 3 && std::memcmp(data, "\xFF\xD8\xFF", 3) == 0)
        return Kind::Jpeg;
    return Kind::None;
}

// One file in memory, rewritten for each input.
int inputFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("picture", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        __builtin_trap();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Kind kind = kindOf(data, size);
    if (kind == Kind::None)
        return 0;
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(inputFile(data, size));
    try {
        platform::FileSource file(path);
        QImage picture;
        if (kind == Kind::Tiff)
            picture = platform::ReadTiffPicture(file, {});
        else if (kind == Kind::Png)
            picture = platform::ReadPngPicture(file, {});
        else
            picture = platform::ReadJpegPicture(file, {});
        // What the windows then do with it.
        const QImage shown = platform::DisplayCopy(picture);
        if (!picture.isNull() && shown.isNull())
            __builtin_trap();
    } catch (const platform::PictureError&) {
    }
    return 0;
}
