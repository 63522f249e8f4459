#include "picture/picture_file_loader.h"

#include "bmp/bmp_decoder.h"
#include "picture/file_source.h"
#include "picture/fits_picture.h"
#include "picture/jpeg_picture.h"
#include "picture/netpbm_picture.h"
#include "picture/picture_kind.h"
#include "picture/png_picture.h"
#include "picture/raw_picture.h"
#include "picture/tiff_picture.h"
#include "files/native_path.h"
#include "picture/available_memory.h"
#include "picture/pixel_memory.h"

#include <QColorSpace>
#include <QFile>

#include <algorithm>
#include <memory>
#include <cstring>

namespace platform {

namespace {

// The extension as written in the file's name, without its dot.
QString extensionOf(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

class ProgressRelay final : public bmp::Progress {
public:
    ProgressRelay(const LoadProgress& progress, std::uint32_t rows) : progress_(progress), rows_(rows) {}
    void rowsDone(std::uint32_t rows) override { progress_(rows, rows_); }

private:
    const LoadProgress& progress_;
    std::uint32_t rows_;
};

QImage::Format imageFormat(bmp::Output output)
{
    switch (output) {
    case bmp::Output::Argb32:
        return QImage::Format_ARGB32;
    case bmp::Output::Indexed8:
        return QImage::Format_Indexed8;
    case bmp::Output::Mono:
        return QImage::Format_Mono;
    case bmp::Output::Bgr24:
        return QImage::Format_BGR888;
    case bmp::Output::Rgb32:
        break;
    }
    return QImage::Format_RGB32;
}

// The image takes the pixels without copying and frees them itself.
QImage imageOver(const bmp::Layout& layout, bmp::Output output, std::uint8_t* pixels, std::uint64_t bytes)
{
    QImage image = ImageOverPixelMemory(pixels, bytes, int(layout.width), int(layout.height), qsizetype(layout.stride),
                                        imageFormat(output));
    if (output == bmp::Output::Indexed8 || output == bmp::Output::Mono)
        image.setColorTable(QList<QRgb>(layout.palette.begin(), layout.palette.begin() + layout.colourCount));
    return image;
}

// Converts the picture's colours to sRGB by its embedded profile; a profile
// that Qt cannot read is ignored and the picture shown as stored.
// Pixels are converted in bands, in place, with a progress report after
// each (all rows done), so that a stop is heard during a large picture's
// conversion too.
void applyProfile(QImage& image, const QByteArray& iccProfile, const LoadProgress& progress)
{
    if (iccProfile.isEmpty())
        return;
    const QColorSpace profile = QColorSpace::fromIccProfile(iccProfile);
    if (!profile.isValid() || profile == QColorSpace(QColorSpace::SRgb))
        return;
    if (image.colorCount() > 0) { // a palette: only its colours change
        image.setColorSpace(profile);
        image.convertToColorSpace(QColorSpace::SRgb);
        return;
    }
    constexpr int kBand = 256;
    const auto rows = std::uint32_t(image.height());
    for (int y = 0; y < image.height(); y += kBand) {
        const int height = std::min(kBand, image.height() - y);
        QImage band(image.scanLine(y), image.width(), height, image.bytesPerLine(), image.format());
        band.setColorSpace(profile);
        band.convertToColorSpace(QColorSpace::SRgb);
        // Converted where it lies; should the toolkit have copied, the
        // rows go back.
        if (band.constBits() != image.constScanLine(y))
            for (int r = 0; r < height; ++r)
                std::memcpy(image.scanLine(y + r), band.constScanLine(r), std::size_t(image.bytesPerLine()));
        if (progress)
            progress(rows, rows);
    }
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
}

// The embedded profile's bytes, read once, straight into place: before the
// pixels, so that the room left for them counts the profile too.
QByteArray readProfile(const bmp::Layout& layout, bmp::ByteSource& source, std::uint64_t pixelBytes)
{
    if (layout.profile.size == 0)
        return {};
    if (!FitsInMemory(pixelBytes + layout.profile.size, AvailableMemory()))
        bmp::throwTooLarge(layout.width, layout.height);
    QByteArray bytes(qsizetype(layout.profile.size), Qt::Uninitialized);
    source.copyTo(layout.profile.offset, std::size_t(layout.profile.size), reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

// "Bitmap image is not valid: <file>: <reason>" (no file for a built-in
// picture); a picture too large says so as the decoder words it.
QImage decodeBitmap(bmp::ByteSource& source, const LoadProgress& progress, const QString& shownPath)
{
    try {
        bmp::Layout layout = bmp::ReadLayout(source);
        // A colour profile is applied in place, which the toolkit does
        // for 32-bit pixels only.
        if (layout.profile.size != 0)
            bmp::WidenTo32Bits(layout);
        const std::uint64_t bytes = bmp::OutputBytes(layout);
        QByteArray profile = readProfile(layout, source, bytes);
        auto* pixels = reinterpret_cast<std::uint8_t*>(allocatePixelMemory(bytes));
        if (pixels == nullptr)
            bmp::throwTooLarge(layout.width, layout.height);
        bmp::Output output;
        try {
            ProgressRelay relay(progress, layout.height);
            // Fresh pages hold zeros.
            output = bmp::DecodePixels(layout, source, pixels, progress ? &relay : nullptr, true);
        } catch (...) {
            freePixelMemory(pixels, bytes);
            throw;
        }
        QImage image = imageOver(layout, output, pixels, bytes);
        applyProfile(image, profile, progress);
        return image;
    } catch (const bmp::BmpError& error) {
        if (error.kind() != bmp::BmpError::Kind::Invalid || error.reason().empty())
            throw PictureError(error.what());
        const std::string file = shownPath.isEmpty() ? std::string() : shownPath.toStdString() + ": ";
        throw PictureError(std::string(error.what()) + ": " + file + error.reason());
    }
}

} // namespace

QImage DecodePicture(const std::uint8_t* data, std::size_t size)
{
    bmp::MemorySource source(data, size);
    return decodeBitmap(source, {}, {});
}

const QStringList& PictureExtensions()
{
    static const QStringList extensions{QStringLiteral("bmp"),  QStringLiteral("png"),  QStringLiteral("jpg"),
                                        QStringLiteral("jpeg"), QStringLiteral("tif"),  QStringLiteral("tiff"),
                                        QStringLiteral("stk"),  QStringLiteral("pgm"),  QStringLiteral("ppm"),
                                        QStringLiteral("pnm"),  QStringLiteral("fits"), QStringLiteral("fit"),
                                        QStringLiteral("fts"),  QStringLiteral("dng"),  QStringLiteral("nef"),
                                        QStringLiteral("nrw"),  QStringLiteral("cr2"),  QStringLiteral("cr3"),
                                        QStringLiteral("crw"),  QStringLiteral("arw"),  QStringLiteral("srw"),
                                        QStringLiteral("pef"),  QStringLiteral("orf"),  QStringLiteral("raf"),
                                        QStringLiteral("rw2")};
    return extensions;
}

QImage LoadNativePicture(const QByteArray& nativePath, const LoadProgress& progress, int page)
{
    const QString written = extensionOf(ShownName(nativePath));
    const QString extension = written.toLower();
    const auto unknown = [&] {
        return PictureError("Unknown picture file extension (." + written.toStdString() + ")");
    };
    // A file that cannot be opened is refused by its name first, as before
    // anything was read by content.
    std::unique_ptr<FileSource> opened;
    try {
        opened = std::make_unique<FileSource>(nativePath);
    } catch (const PictureError&) {
        if (KindByExtension(extension) == PictureKind::Unknown)
            throw unknown();
        throw;
    }
    FileSource& source = *opened;
    // A bitmap's name keeps our decoder and its messages; any other file
    // is read as what its first bytes say it is, and only a file whose
    // bytes say nothing goes by its name.
    PictureKind kind = PictureKind::Bitmap;
    if (extension != QLatin1String("bmp")) {
        kind = KindByContent(source);
        if (kind == PictureKind::Unknown)
            kind = KindByExtension(extension);
        if (kind == PictureKind::Unknown)
            throw unknown();
    }
    QImage picture;
    if (kind == PictureKind::Bitmap)
        picture = decodeBitmap(source, progress, source.ShownPath());
    else
        try {
            switch (kind) {
            case PictureKind::Png:
                picture = ReadPngPicture(source, progress);
                break;
            case PictureKind::Tiff:
                picture = ReadTiffPicture(source, progress, page);
                break;
            case PictureKind::Netpbm:
                picture = ReadNetpbmPicture(source, progress);
                break;
            case PictureKind::Fits:
                picture = ReadFitsPicture(source, progress, page);
                break;
            case PictureKind::CameraRaw:
                if (page > 0)
                    throw PictureError("Cannot read picture " + source.ShownPath().toStdString() + ": it has no page "
                                       + std::to_string(page + 1) + ".");
                picture = ReadRawPicture(source, progress);
                break;
            default:
                picture = ReadJpegPicture(source, progress);
                break;
            }
        } catch (const std::bad_alloc&) {
            // A buffer of the libraries' that the memory check did not see.
            throw PictureError("Cannot read picture " + ShownName(nativePath).toStdString()
                               + ": there is not enough memory to read it.");
        }
    // Written over while it was read, the pixels would mix two pictures.
    source.CheckUnchanged();
    return picture;
}

QImage LoadPicture(const QString& path, const LoadProgress& progress, int page)
{
    return LoadNativePicture(QFile::encodeName(path), progress, page);
}

void CompositeOver(QImage& picture, QRgb background, const std::function<void()>& checkpoint)
{
    if (picture.format() != QImage::Format_ARGB32)
        return;
    const std::uint32_t under[3] = {std::uint32_t(qRed(background)), std::uint32_t(qGreen(background)),
                                    std::uint32_t(qBlue(background))};
    for (int y = 0; y < picture.height(); ++y) {
        if (checkpoint && y % 256 == 255)
            checkpoint();
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = row[x];
            const std::uint32_t a = std::uint32_t(qAlpha(p));
            auto mix = [a](std::uint32_t over, std::uint32_t beneath) {
                return (over * a + beneath * (255 - a) + 127) / 255;
            };
            row[x] = qRgb(int(mix(std::uint32_t(qRed(p)), under[0])), int(mix(std::uint32_t(qGreen(p)), under[1])),
                          int(mix(std::uint32_t(qBlue(p)), under[2])));
        }
    }
    picture.reinterpretAsFormat(QImage::Format_RGB32);
}

} // namespace platform
