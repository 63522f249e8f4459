/*
 * Reads PGM and PPM pictures through two layers: Bytes buffers the file forward for the text
 * header and for decimal samples, and Reader parses the header with it. Reader then checks the
 * claimed size against the file and the memory left, and fills the image row by row. Decimal
 * samples are parsed through Bytes, while binary rows are copied straight from the file, starting
 * at the offset where the header ended. Progress is reported every 64 rows.
 */
#include "picture/netpbm_picture.h"

#include "picture/available_memory.h"
#include "picture/pixel_memory.h"
#include "picture/read_failure.h"
#include "picture/stored_levels.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace platform {

namespace {

// The six ASCII white-space bytes; used by the header parser and by LooksLikeNetpbm alike.
bool isBlank(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The file read forwards through a buffer of its own.
class Bytes {
public:
    explicit Bytes(FileSource& file) : file_(file) {}

    // Refills the window when it is used up, so it may read from the file; peek and next return 0
    // at the end.
    bool atEnd() { return !fill(); }
    std::uint8_t peek() { return fill() ? buffer_[at_] : 0; }
    std::uint8_t next()
    {
        const std::uint8_t c = peek();
        ++at_;
        return c;
    }
    // The file position of the next byte, whichever window holds it.
    std::uint64_t offset() const { return start_ + at_; }

private:
    // Once the window is used up, moves start_ past it and reads up to 65536 further bytes; false
    // only when none are left. For example, a 100000-byte file gives windows at 0 (65536 bytes)
    // and 65536 (34464 bytes).
    bool fill()
    {
        if (at_ < buffer_.size())
            return true;
        start_ += buffer_.size();
        at_ = 0;
        // Clamped so that a start at or past the file's size leaves 0 rather than wrapping.
        const std::uint64_t left = file_.size() - std::min(file_.size(), start_);
        const std::size_t length = std::size_t(std::min<std::uint64_t>(left, 1 << 16));
        buffer_.resize(length);
        if (length > 0)
            file_.copyTo(start_, length, buffer_.data());
        return length > 0;
    }

    FileSource& file_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;
    std::size_t at_ = 0;
};

class Reader {
public:
    Reader(FileSource& file, const LoadProgress& progress) : file_(file), bytes_(file), progress_(progress) {}
    QImage read();

private:
    // Throws, never returns.
    [[noreturn]] void damaged(const std::string& why) const { ThrowDamaged(file_, why); }
    void skipBlanksAndComments();
    std::uint32_t number(const char* what);

    FileSource& file_;
    Bytes bytes_;
    const LoadProgress& progress_;
};

// A comment runs from '#' up to the line end; that end is then skipped as a blank on the next
// pass.
void Reader::skipBlanksAndComments()
{
    while (!bytes_.atEnd()) {
        if (bytes_.peek() == '#') {
            while (!bytes_.atEnd() && bytes_.peek() != '\n' && bytes_.peek() != '\r')
                bytes_.next();
        } else if (isBlank(bytes_.peek())) {
            bytes_.next();
        } else {
            return;
        }
    }
}

// A decimal number after blanks and comments.
std::uint32_t Reader::number(const char* what)
{
    // Stops at the first non-digit without consuming it, so "0042#x" gives 42 and leaves '#' for
    // the next call.
    skipBlanksAndComments();
    if (bytes_.atEnd())
        damaged(std::string("it ends before its ") + what);
    if (!std::isdigit(bytes_.peek()))
        damaged(std::string("its ") + what + " is not a number");
    std::uint64_t value = 0;
    while (!bytes_.atEnd() && std::isdigit(bytes_.peek())) {
        value = value * 10 + std::uint64_t(bytes_.next() - '0');
        // Checked after every digit, the value stays below 2^32 before each multiply, so the
        // 64-bit arithmetic never overflows.
        if (value > 0xFFFFFFFFu)
            damaged(std::string("its ") + what + " is out of range");
    }
    return std::uint32_t(value);
}

QImage Reader::read()
{
    bytes_.next();
    // The second byte picks decimal (2, 3) or binary samples, and grey or three channels (3, 6).
    const char kind = char(bytes_.next());
    const bool ascii = kind == '2' || kind == '3';
    const unsigned channels = kind == '3' || kind == '6' ? 3 : 1;
    const std::uint32_t width = number("width");
    const std::uint32_t height = number("height");
    const std::uint32_t maximum = number("maximum value");
    if (width == 0 || height == 0)
        damaged("it says the picture has no pixels");
    if (maximum == 0 || maximum > 65535)
        damaged("its maximum value " + std::to_string(maximum) + " is not between 1 and 65535");
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        ThrowTooLarge(file_, width, height);
    // One blank ends the header of a binary picture.
    if (bytes_.atEnd() || !isBlank(bytes_.next()))
        damaged("its header does not end in a blank");
    // Any maximum but 255 counts as deep, even a small one: maximum 100 gives Grayscale16 with one
    // byte per sample, while 1023 gives two bytes per sample.
    const bool deep = maximum != 255;
    const QImage::Format format = channels == 1 ? (deep ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8)
                                                : (deep ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    const unsigned sampleBytes = maximum > 255 ? 2 : 1;
    const std::uint64_t rowSamples = std::uint64_t(width) * channels;
    // Only binary data has a fixed length: a P5 of 640 x 480 with maximum 255 needs 307200 bytes
    // after the header.
    if (!ascii && file_.size() - std::min(file_.size(), bytes_.offset()) < rowSamples * sampleBytes * height)
        damaged("it is cut short");
    const std::uint64_t pictureBytes = PictureImageBytes(width, height, format);
    if (!FitsInMemory(pictureBytes + DisplayCopyBytes(format, width, height), AvailableMemory()))
        ThrowTooLarge(file_, width, height);
    QImage image = NewPictureImage(int(width), int(height), format);
    if (image.isNull())
        ThrowTooLarge(file_, width, height);

    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowSamples * sampleBytes));
    std::vector<std::uint32_t> samples(static_cast<std::size_t>(rowSamples));
    // Taken once; binary rows are read from the file from here on, not through bytes_.
    std::uint64_t offset = bytes_.offset();
    for (std::uint32_t y = 0; y < height; ++y) {
        if (ascii) {
            for (auto& v : samples)
                v = number("samples");
        } else {
            file_.copyTo(offset, row.size(), row.data());
            offset += row.size();
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = sampleBytes == 2 ? std::uint32_t(row[2 * i]) << 8 | row[2 * i + 1] : row[i];
        }
        uchar* out = image.scanLine(int(y));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            if (samples[i] > maximum)
                damaged("a sample of row " + std::to_string(y + 1) + " lies above its maximum value");
            // 8-bit samples and deep grey ones go straight to slot i; deep colour is spread out
            // below, as RGBX64 has four channels.
            if (!deep)
                out[i] = uchar(samples[i]);
            else if (channels == 1)
                reinterpret_cast<std::uint16_t*>(out)[i] = std::uint16_t(samples[i]);
        }
        if (deep && channels == 3) {
            auto* colour = reinterpret_cast<std::uint16_t*>(out);
            // Pixel x's three samples go to slots 4x to 4x+2, and the fourth is set opaque: for x
            // = 2, samples 6, 7 and 8 fill slots 8, 9 and 10, and slot 11 gets 0xFFFF.
            for (std::uint32_t x = 0; x < width; ++x) {
                for (unsigned c = 0; c < 3; ++c)
                    colour[std::size_t(x) * 4 + c] = std::uint16_t(samples[std::size_t(x) * 3 + c]);
                colour[std::size_t(x) * 4 + 3] = 0xFFFF;
            }
        }
        // For a height of 100, calls come after rows 64 and 100.
        if (progress_ && (y % 64 == 63 || y + 1 == height))
            progress_(y + 1, height);
    }
    if (deep)
        SetStatedMaximum(image, int(maximum));
    return image;
}

} // namespace

// Only P2, P3, P5 or P6, followed by a blank or a comment, in at least three bytes.
bool LooksLikeNetpbm(const std::uint8_t* bytes, std::size_t size)
{
    return size >= 3 && bytes[0] == 'P' && (bytes[1] == '2' || bytes[1] == '3' || bytes[1] == '5' || bytes[1] == '6')
           && (isBlank(bytes[2]) || bytes[2] == '#');
}

QImage ReadNetpbmPicture(FileSource& file, const LoadProgress& progress)
{
    Reader reader(file, progress);
    return reader.read();
}

} // namespace platform
