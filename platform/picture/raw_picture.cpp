/*
 * Reads a camera raw file through libraw into a linear greyscale picture. Reader::read sets up
 * callbacks and caps libraw's raw memory at what is available. It opens the file through the
 * process's own descriptor, checks sizes, memory and the sensor's layout, and unpacks the data.
 * Then sumCells adds up 2x2 Bayer cells, or keepWhole copies a sensor without filters, and the
 * exposure text is attached. A stop asked for during libraw's callbacks is kept in stop_ and
 * rethrown after each libraw call returns. Data errors kept in dataError_ turn the load into a
 * damaged-file error.
 */
#include "picture/raw_picture.h"

#include "picture/available_memory.h"
#include "picture/float_samples.h"
#include "picture/pixel_memory.h"
#include "picture/read_failure.h"
#include "picture/stored_levels.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>

namespace platform {

namespace {

// The QImage text key under which keepExposure stores the exposure and RawExposureText reads it
// back.
const QString kExposureKey = QStringLiteral("veltrascope.raw.exposure");

class Reader {
public:
    Reader(FileSource& file, const LoadProgress& progress) : file_(file), progress_(progress) {}
    QImage read();

private:
    [[noreturn]] void fail(const std::string& what) const { ThrowUnreadable(file_, what); }
    void check(int status) const;
    void tell(std::uint32_t done, std::uint32_t rows);
    void rethrowStop();
    unsigned blackAt(unsigned row, unsigned column) const;
    QImage sumCells();
    QImage keepWhole();
    void keepExposure(QImage& picture) const;

    static int onProgress(void* self, LibRaw_progress, int, int);
    static void onDataError(void* self, const char*, int offset);

    FileSource& file_;
    const LoadProgress& progress_;
    std::unique_ptr<LibRaw> raw_ = std::make_unique<LibRaw>();
    std::exception_ptr stop_;    // what the progress threw to stop the load
    std::string dataError_;      // what libraw found wrong in the data, which it reads on past
};

// libraw's own words for a refusal.
void Reader::check(int status) const
{
    if (status == LIBRAW_SUCCESS)
        return;
    if (status == LIBRAW_FILE_UNSUPPORTED)
        fail("it is not a camera raw file that can be read");
    // Memory refusals are reported with the full raw size, margins included.
    if (status == LIBRAW_UNSUFFICIENT_MEMORY || status == LIBRAW_TOO_BIG || status == LIBRAW_MEMPOOL_OVERFLOW)
        ThrowTooLarge(file_, raw_->imgdata.sizes.raw_width, raw_->imgdata.sizes.raw_height);
    // The first data error that onDataError kept is more specific than the generic wording, so it
    // is used when present.
    if (status == LIBRAW_IO_ERROR)
        ThrowDamaged(file_, dataError_.empty() ? "its raw data lies beyond the end of the file, or cannot be read" : dataError_);
    ThrowDamaged(file_, LibRaw::strerror(status));
}

// This is called only from Reader's own loops, outside libraw; it also rethrows a stop that
// onProgress kept earlier.
void Reader::tell(std::uint32_t done, std::uint32_t rows)
{
    if (!progress_)
        return;
    try {
        progress_(done, rows);
    } catch (...) {
        stop_ = std::current_exception();
    }
    rethrowStop();
}

void Reader::rethrowStop()
{
    if (stop_)
        std::rethrow_exception(stop_);
}

// Asked between libraw's steps; a stop wanted is kept, to be thrown once
// libraw has returned (an exception must not pass through it).
int Reader::onProgress(void* self, LibRaw_progress, int, int)
{
    auto* reader = static_cast<Reader*>(self);
    if (!reader->progress_)
        return 0;
    try {
        // The progress function is called with (0, 1) here, giving it no row count but a chance to
        // stop; returning 1 asks libraw to cancel.
        reader->progress_(0, 1);
    } catch (...) {
        reader->stop_ = std::current_exception();
        return 1;
    }
    return 0;
}

// libraw reads on past damaged or missing data (with zeros in its place):
// such a picture is refused, never measured.
void Reader::onDataError(void* self, const char*, int offset)
{
    auto* reader = static_cast<Reader*>(self);
    // Only the first error is kept.
    if (!reader->dataError_.empty())
        return;
    reader->dataError_ = offset < 0 ? "its raw data ends before the picture does"
                                    : "its raw data is damaged near byte " + std::to_string(offset);
}

// The black level of a site of the picture area, as libraw states it: one
// for all, one per colour, and a repeating pattern (DNG's BlackLevel).
unsigned Reader::blackAt(unsigned row, unsigned column) const
{
    const libraw_colordata_t& c = raw_->imgdata.color;
    // Example: black 256, cblack[colour] 2, and a 2x2 pattern in cblack[6..9]; site (3, 5) adds
    // cblack[6 + 1×2 + 1] = cblack[9].
    unsigned black = c.black;
    const int colour = raw_->COLOR(int(row), int(column));
    if (colour >= 0 && colour < 4)
        black += c.cblack[colour];
    const unsigned rows = c.cblack[4], columns = c.cblack[5];
    // The first six entries hold the per-colour values and the pattern's size, so a pattern is
    // used only if it fits in the rest of the array.
    if (rows > 0 && columns > 0 && rows * columns <= LIBRAW_CBLACK_SIZE - 6)
        black += c.cblack[6 + (row % rows) * columns + column % columns];
    return black;
}

// The 2x2 sums of a Bayer mosaic.
QImage Reader::sumCells()
{
    const libraw_image_sizes_t& s = raw_->imgdata.sizes;
    // An odd side drops its last site: 6001 columns give 3000 cells.
    const unsigned width = s.width / 2u, height = s.height / 2u;
    if (width == 0 || height == 0)
        fail("its picture area is smaller than one cell of its colour filters");
    unsigned black[2][2];
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned c = 0; c < 2; ++c)
            black[r][c] = blackAt(r, c);
    const unsigned white = raw_->imgdata.color.maximum;
    // For white 16383 and black 512 at all four sites, top = 4 × 15871 = 63484, which fits
    // Format_Grayscale16; for white 65535 and black 0, top = 262140, which takes float samples.
    long top = 0;
    for (auto& row : black)
        for (unsigned b : row)
            top += long(white) - long(std::min(b, white));
    if (top <= 0)
        fail("its white level is not above its black level");
    // Black levels that vary beyond one cell (a pattern of more than 2x2)
    // are looked up a site.
    const bool patterned = raw_->imgdata.color.cblack[4] > 2 || raw_->imgdata.color.cblack[5] > 2;
    const bool deep = top > 0xFFFF;
    const QImage::Format format = deep ? kFloatCarrierFormat : QImage::Format_Grayscale16;
    // The memory is checked before allocating; it must hold the picture plus the display copy.
    if (!FitsInMemory(PictureImageBytes(width, height, format) + DisplayCopyBytes(format, width, height), AvailableMemory()))
        ThrowTooLarge(file_, width, height);
    QImage image = deep ? NewFloatPicture(int(width), int(height)) : NewPictureImage(int(width), int(height), format);
    if (image.isNull())
        ThrowTooLarge(file_, width, height);
    // raw_pitch counts bytes, and each site takes two.
    const unsigned pitch = s.raw_pitch / 2u;
    const std::uint16_t* sites = raw_->imgdata.rawdata.raw_image;
    for (unsigned y = 0; y < height; ++y) {
        // Cell row y reads raw rows top_margin + 2y and the one below it, starting at left_margin.
        const std::uint16_t* upper = sites + std::size_t(s.top_margin + 2 * y) * pitch + s.left_margin;
        const std::uint16_t* lower = upper + pitch;
        auto* grey = reinterpret_cast<std::uint16_t*>(image.scanLine(int(y)));
        float* number = FloatRow(image, int(y));
        for (unsigned x = 0; x < width; ++x) {
            const std::uint16_t site[2][2] = {{upper[2 * x], upper[2 * x + 1]}, {lower[2 * x], lower[2 * x + 1]}};
            long sum = 0;
            bool saturated = false;
            for (unsigned r = 0; r < 2; ++r)
                for (unsigned c = 0; c < 2; ++c) {
                    const unsigned b = patterned ? blackAt(2 * y + r, 2 * x + c) : black[r][c];
                    // One site at or above white saturates the whole cell to top; a site below its
                    // black level adds 0.
                    saturated = saturated || site[r][c] >= white;
                    sum += site[r][c] > b ? long(site[r][c] - b) : 0;
                }
            // The min bounds the sum by top, since per-site black levels from a pattern can differ
            // from the four used for top.
            sum = saturated ? top : std::min(sum, top);
            if (deep)
                number[x] = float(sum);
            else
                grey[x] = std::uint16_t(sum);
        }
        // Progress is told every 256 output rows.
        if (y % 256 == 255)
            tell(y + 1, height);
    }
    if (deep)
        SetFloatSaturation(image, double(top));
    else
        SetStoredMaximum(image, int(top));
    return image;
}

// A sensor without colour filters: every site a pixel.
QImage Reader::keepWhole()
{
    const libraw_image_sizes_t& s = raw_->imgdata.sizes;
    const unsigned width = s.width, height = s.height;
    const unsigned white = raw_->imgdata.color.maximum;
    // Without a pattern larger than one site, the black level of site (0, 0) is used for all
    // sites.
    const unsigned black = blackAt(0, 0);
    if (white <= black)
        fail("its white level is not above its black level");
    constexpr QImage::Format format = QImage::Format_Grayscale16;
    if (!FitsInMemory(PictureImageBytes(width, height, format) + DisplayCopyBytes(format, width, height), AvailableMemory()))
        ThrowTooLarge(file_, width, height);
    QImage image = NewPictureImage(int(width), int(height), format);
    if (image.isNull())
        ThrowTooLarge(file_, width, height);
    const unsigned pitch = s.raw_pitch / 2u;
    const bool patterned = raw_->imgdata.color.cblack[4] > 1 || raw_->imgdata.color.cblack[5] > 1;
    const std::uint16_t top = std::uint16_t(white - black);
    for (unsigned y = 0; y < height; ++y) {
        const std::uint16_t* in = raw_->imgdata.rawdata.raw_image + std::size_t(s.top_margin + y) * pitch + s.left_margin;
        auto* out = reinterpret_cast<std::uint16_t*>(image.scanLine(int(y)));
        for (unsigned x = 0; x < width; ++x) {
            const unsigned b = patterned ? blackAt(y, x) : black;
            // This follows the same rule as a cell: a site at white becomes top, and below black
            // becomes 0.
            out[x] = in[x] >= white ? top : std::uint16_t(std::min<unsigned>(in[x] > b ? in[x] - b : 0, top));
        }
        if (y % 256 == 255)
            tell(y + 1, height);
    }
    SetStoredMaximum(image, top);
    return image;
}

void Reader::keepExposure(QImage& picture) const
{
    const libraw_imgother_t& other = raw_->imgdata.other;
    QStringList parts;
    // An exposure under a second is shown as its reciprocal, so 0.004 gives "1/250 s"; a longer
    // one keeps up to four significant digits, so 2.5 gives "2.5 s".
    if (std::isfinite(other.shutter) && other.shutter > 0) {
        if (other.shutter < 1)
            parts << QStringLiteral("1/%1 s").arg(std::lround(1 / other.shutter));
        else
            parts << QStringLiteral("%1 s").arg(double(other.shutter), 0, 'g', 4);
    }
    if (std::isfinite(other.iso_speed) && other.iso_speed > 0)
        parts << QStringLiteral("ISO %1").arg(std::lround(other.iso_speed));
    // Nothing is set when neither value is known, so RawExposureText stays empty.
    if (!parts.isEmpty())
        picture.setText(kExposureKey, parts.join(QStringLiteral(", ")));
}

QImage Reader::read()
{
    raw_->set_progress_handler(&Reader::onProgress, this);
    raw_->set_dataerror_handler(&Reader::onDataError, this);
    // libraw's own bound on what it takes for the raw data.
    const std::optional<std::uint64_t> room = AvailableMemory();
    if (room)
        raw_->imgdata.params.max_raw_memory_mb = unsigned(std::clamp<std::uint64_t>(*room >> 20, 1, 1u << 20));
    // The file read through the descriptor already open, never by its
    // name again (which may since name another file).
    const std::string name = "/proc/self/fd/" + std::to_string(file_.Descriptor());
    const int opened = raw_->open_file(name.c_str());
    // The stop is rethrown before check, so a cancelled open is not reported as a libraw failure.
    rethrowStop();
    check(opened);
    const libraw_image_sizes_t& s = raw_->imgdata.sizes;
    if (s.width == 0 || s.height == 0 || s.raw_width == 0 || s.raw_height == 0)
        fail("it says its picture has no pixels");
    if (s.raw_width > kMaxPictureSide || s.raw_height > kMaxPictureSide)
        ThrowTooLarge(file_, s.raw_width, s.raw_height);
    // This check comes before unpack: raw data at two bytes a site plus room for two 16-bit
    // pictures of the picture area.
    const std::uint64_t rawBytes = std::uint64_t(s.raw_width) * s.raw_height * 2;
    const std::uint64_t keptBytes = PictureImageBytes(s.width, s.height, QImage::Format_Grayscale16);
    if (!FitsInMemory(rawBytes + 2 * keptBytes, room))
        ThrowTooLarge(file_, s.width, s.height);
    const unsigned filters = raw_->imgdata.idata.filters;
    // Nonzero filters under 1000 are refused below as another filter layout.
    const bool bayer = filters >= 1000 && raw_->imgdata.idata.colors >= 3;
    if (raw_->is_fuji_rotated())
        fail("its sensor's pixels lie on a diagonal grid, which is not supported");
    if (filters != 0 && filters < 1000)
        fail("its colour filters are not laid out in 2x2 cells (an X-Trans or similar sensor), which is not supported");
    if (raw_->is_floating_point() && !raw_->imgdata.idata.dng_version)
        fail("its raw levels are floating-point numbers, which are not supported");
    const int unpacked = raw_->unpack();
    rethrowStop();
    check(unpacked);
    // A data error refuses the picture even when unpack reported success.
    if (!dataError_.empty())
        ThrowDamaged(file_, dataError_);
    if (raw_->imgdata.rawdata.raw_image == nullptr)
        fail("its raw data holds colours already made from the sensor's (a linear or reduced raw), which is not "
             "supported");
    // In bytes, each row must reach past the picture area's right edge, and the area must end
    // within the raw rows.
    if (s.raw_pitch < 2u * (s.left_margin + s.width) || s.top_margin + s.height > s.raw_height)
        ThrowDamaged(file_, "its picture area lies beyond its raw data");
    // A mosaic that does not repeat every two rows and columns has no
    // 2x2 cell of one red, two greens and one blue.
    if (bayer)
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 2; ++column)
                if (raw_->FC(row, column) != raw_->FC(row % 2, column))
                    fail("its colour filters are not laid out in 2x2 cells, which is not supported");
    if (filters != 0 && !bayer)
        fail("its colour filters are of a kind that is not supported");
    QImage picture = bayer ? sumCells() : keepWhole();
    keepExposure(picture);
    // A final call reports every row done, which also lets a last stop be heard.
    tell(picture.height(), picture.height());
    return picture;
}

} // namespace

QImage ReadRawPicture(FileSource& file, const LoadProgress& progress)
{
    Reader reader(file, progress);
    return reader.read();
}

QString RawExposureText(const QImage& picture)
{
    return picture.text(kExposureKey);
}

} // namespace platform
