/*
 * Decodes the image of a FITS file into a QImage through cfitsio. A Reader holds the file, the
 * progress callback and the open fitsfile, which FitsCloser closes however read ends. read opens
 * the file through the source's descriptor and checks the image's axes, size and page. From
 * BITPIX, BZERO, BSCALE and BLANK it picks a 16-bit grey or a float picture, checks memory, reads
 * bands of rows from the bottom up, and marks the saturation level and page count. cfitsio's
 * failures are thrown as damage through check.
 */
#include "picture/fits_picture.h"

#include "picture/available_memory.h"
#include "picture/float_samples.h"
#include "picture/pixel_memory.h"
#include "picture/read_failure.h"
#include "picture/stored_levels.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace platform {

namespace {

struct FitsCloser {
    void operator()(fitsfile* fits) const
    {
        // The status of closing is not looked at; the close also runs while an exception leaves
        // read.
        int status = 0;
        fits_close_file(fits, &status);
    }
};

class Reader {
public:
    Reader(FileSource& file, const LoadProgress& progress) : file_(file), progress_(progress) {}
    QImage read(int page);

private:
    [[noreturn]] void fail(const std::string& what) const { ThrowUnreadable(file_, what); }
    void check(int status) const;
    bool keyword(const char* name, double& value) const;

    FileSource& file_;
    const LoadProgress& progress_;
    std::unique_ptr<fitsfile, FitsCloser> fits_;
};

// cfitsio's own words for what went wrong.
void Reader::check(int status) const
{
    if (status == 0)
        return;
    char text[FLEN_STATUS] = {};
    fits_get_errstatus(status, text);
    // cfitsio's message stack is cleared so that this error is not carried into later calls.
    fits_clear_errmsg();
    ThrowDamaged(file_, text);
}

bool Reader::keyword(const char* name, double& value) const
{
    int status = 0;
    fits_read_key(fits_.get(), TDOUBLE, name, &value, nullptr, &status);
    fits_clear_errmsg();
    // A keyword counts as present only when it is read and finite. The status is local, so a
    // missing keyword never ends the read.
    return status == 0 && std::isfinite(value);
}

QImage Reader::read(int page)
{
    // The file read through the descriptor already open, never by its
    // name again (which may since name another file).
    const std::string name = "/proc/self/fd/" + std::to_string(file_.Descriptor());
    fitsfile* opened = nullptr;
    int status = 0;
    fits_open_image(&opened, name.c_str(), READONLY, &status);
    fits_.reset(opened);
    // These statuses mean there is no image to open, and they are told as that rather than as
    // damage.
    if (status == NOT_IMAGE || status == BAD_NAXIS || status == END_OF_FILE)
        fail("it holds no image");
    check(status);
    int bitpix = 0, axes = 0;
    long sizes[3] = {0, 0, 0};
    fits_get_img_param(fits_.get(), 3, &bitpix, &axes, sizes, &status);
    check(status);
    if (axes < 2)
        fail("it holds no image of two axes");
    if (axes > 3)
        fail("its image has " + std::to_string(axes) + " axes, of which only three are supported");
    // Two axes make one page, and a third axis gives the number of pages: NAXIS3 = 4 gives pages 0
    // to 3.
    const long pages = axes == 3 ? sizes[2] : 1;
    if (sizes[0] <= 0 || sizes[1] <= 0 || pages <= 0)
        fail("its image has no pixels");
    if (sizes[0] > long(kMaxPictureSide) || sizes[1] > long(kMaxPictureSide))
        ThrowTooLarge(file_, std::uint64_t(sizes[0]), std::uint64_t(sizes[1]));
    if (page >= pages)
        fail("it has no page " + std::to_string(page + 1));
    const auto width = std::uint32_t(sizes[0]), height = std::uint32_t(sizes[1]);

    double zero = 0, scale = 1, blank = 0, saturate = 0;
    keyword("BZERO", zero);
    keyword("BSCALE", scale);
    const bool hasBlank = keyword("BLANK", blank);
    const bool hasSaturate = keyword("SATURATE", saturate);
    // Only 8-bit data with no offset or scale, or 16-bit data shifted by BZERO 32768 into 0 to
    // 65535, fits 16-bit grey exactly. Any BLANK sends the data to float so that blank pixels can
    // become NaN.
    const bool unsigned8 = bitpix == BYTE_IMG && zero == 0 && scale == 1;
    const bool unsigned16 = bitpix == SHORT_IMG && zero == 32768 && scale == 1;
    const bool integers = (unsigned8 || unsigned16) && !hasBlank;

    const QImage::Format format = integers ? QImage::Format_Grayscale16 : kFloatCarrierFormat;
    // There must be room for both the picture and its display copy.
    if (!FitsInMemory(PictureImageBytes(width, height, format) + DisplayCopyBytes(format, width, height), AvailableMemory()))
        ThrowTooLarge(file_, width, height);
    QImage image = integers ? NewPictureImage(int(width), int(height), format) : NewFloatPicture(int(width), int(height));
    if (image.isNull())
        ThrowTooLarge(file_, width, height);
    float missing = std::numeric_limits<float>::quiet_NaN();
    // FITS row 1 is the bottom one. Bands of rows are read in one call each
    // (a call a row costs half as much again) into the place they take
    // turned over, then turned within the band.
    const std::size_t rowBytes = std::size_t(width) * (integers ? 2 : 4);
    // When the QImage's rows lie end to end, up to 256 of them are read in one call. Otherwise the
    // row padding breaks the run, so one row is read at a time.
    const bool packed = std::size_t(image.bytesPerLine()) == rowBytes;
    const std::uint32_t band = packed ? 256 : 1;
    std::vector<std::uint8_t> spare(rowBytes);
    for (std::uint32_t row = 0; row < height; row += band) {
        const std::uint32_t rows = std::min(band, height - row);
        long first[3] = {1, long(row) + 1, long(page) + 1};
        uchar* into = image.scanLine(int(height - row - rows));
        const LONGLONG count = LONGLONG(width) * rows;
        int anyMissing = 0;
        if (integers)
            fits_read_pix(fits_.get(), TUSHORT, first, count, nullptr, into, &anyMissing, &status);
        else // NaN and infinite floats are kept as they are, BLANK integers become NaN
            fits_read_pix(fits_.get(), TFLOAT, first, count, hasBlank ? &missing : nullptr, into, &anyMissing, &status);
        check(status);
        // Swapping row r with row rows - 1 - r turns the band over in place; the middle row of an
        // odd band stays where it is.
        for (std::uint32_t r = 0; r < rows / 2; ++r) {
            uchar* a = into + std::size_t(r) * rowBytes;
            uchar* b = into + std::size_t(rows - 1 - r) * rowBytes;
            std::memcpy(spare.data(), a, rowBytes);
            std::memcpy(a, b, rowBytes);
            std::memcpy(b, spare.data(), rowBytes);
        }
        if (progress_)
            progress_(row + rows, height);
    }
    // SATURATE is where saturation begins, with brighter pixels above it.
    if (integers && hasSaturate && saturate >= 1 && saturate <= 65535)
        SetStoredMaximum(image, int(saturate));
    else if (integers)
        SetStatedMaximum(image, unsigned8 ? 255 : 0);
    else if (hasSaturate)
        SetFloatSaturation(image, saturate);
    // The page count is capped at one more than kPagesCounted.
    SetPageCount(image, int(std::min<long>(pages, kPagesCounted + 1)));
    return image;
}

} // namespace

QImage ReadFitsPicture(FileSource& file, const LoadProgress& progress, int page)
{
    Reader reader(file, progress);
    return reader.read(page);
}

} // namespace platform
