// Uncompressed pixel data: rows of 1, 2, 4, 8, 16, 24 or 32 bits a pixel,
// read in blocks of rows and converted in tight loops: palette pictures to
// indices, the others to 32-bit colours.

#include "bmp/bmp_decoder.h"
#include "bmp/bmp_rle.h"
#include "logic/usable_cores.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>


namespace bmp {

namespace {

constexpr std::uint64_t kBlockBytes = 128 << 10;
constexpr std::uint32_t kOpaque = 0xFF000000u;

// 2- and 4-bit indices widened to one byte each, leftmost pixel in the
// high bits.
void unpackIndices(std::uint32_t width, unsigned bits, const std::uint8_t* src, std::uint8_t* dst)
{
    const std::uint32_t perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    const std::uint32_t whole = width / perByte;
    if (bits == 4) {
        for (std::uint32_t i = 0; i < whole; ++i, dst += 2) {
            dst[0] = std::uint8_t(src[i] >> 4);
            dst[1] = std::uint8_t(src[i] & 0x0F);
        }
    } else {
        for (std::uint32_t i = 0; i < whole; ++i, dst += 4) {
            const unsigned b = src[i];
            dst[0] = std::uint8_t(b >> 6);
            dst[1] = std::uint8_t(b >> 4 & 3);
            dst[2] = std::uint8_t(b >> 2 & 3);
            dst[3] = std::uint8_t(b & 3);
        }
    }
    for (std::uint32_t x = 0; x < width % perByte; ++x)
        dst[x] = std::uint8_t(src[whole] >> (8 - bits * (x + 1)) & mask);
}

// The bytes of a row that are stored as the picture keeps them (24-bit
// colours, 8-bit indices, 1-bit rows), or 0 where the row is converted.
std::size_t storedPixelBytes(const Layout& layout)
{
    switch (layout.output) {
    case Output::Bgr24:
        return std::size_t(layout.width) * 3;
    case Output::Indexed8:
        return layout.bitCount == 8 ? layout.width : 0;
    case Output::Mono:
        return (std::size_t(layout.width) + 7) / 8;
    default:
        return 0;
    }
}

void bgrRow(std::uint32_t width, const std::uint8_t* src, std::uint32_t* dst)
{
    for (std::uint32_t x = 0; x < width; ++x, src += 3)
        dst[x] = kOpaque | std::uint32_t(src[2]) << 16 | std::uint32_t(src[1]) << 8 | src[0];
}

void bgrxRow(std::uint32_t width, const std::uint8_t* src, std::uint32_t* dst)
{
    for (std::uint32_t x = 0; x < width; ++x, src += 4)
        dst[x] = kOpaque | std::uint32_t(src[2]) << 16 | std::uint32_t(src[1]) << 8 | src[0];
}

// A channel value of any width scaled to 8 bits, rounded to nearest.
std::uint32_t scaleTo8Bits(std::uint32_t value, unsigned bits)
{
    const std::uint64_t max = (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint32_t>((value * std::uint64_t{255} + max / 2) / max);
}

std::uint32_t bitFieldPixel(const Layout& layout, std::uint32_t value)
{
    std::uint32_t pixel = 0;
    for (int c = 0; c < 3; ++c) {
        const Channel& ch = layout.channels[c];
        pixel |= scaleTo8Bits((value & ch.mask) >> ch.shift, ch.bits) << (16 - 8 * c);
    }
    const Channel& alpha = layout.alpha;
    if (alpha.mask == 0)
        return pixel | kOpaque;
    return pixel | scaleTo8Bits((value & alpha.mask) >> alpha.shift, alpha.bits) << 24;
}

bool hasDefault32BitMasks(const Layout& layout)
{
    return layout.channels[0].mask == 0xFF0000 && layout.channels[1].mask == 0xFF00
        && layout.channels[2].mask == 0xFF;
}

// Every channel one whole byte: no scaling needed.
bool hasByteChannels(const Layout& layout)
{
    for (const Channel& channel : layout.channels)
        if (channel.bits != 8)
            return false;
    return layout.alpha.mask == 0 || layout.alpha.bits == 8;
}

// 32-bit pixels whose channels are whole bytes, in any order.
void byteChannelRow(const Layout& layout, const std::uint8_t* src, std::uint32_t* dst)
{
    const unsigned r = layout.channels[0].shift;
    const unsigned g = layout.channels[1].shift;
    const unsigned b = layout.channels[2].shift;
    const bool alpha = layout.alpha.mask != 0;
    const unsigned a = layout.alpha.shift;
    for (std::uint32_t x = 0; x < layout.width; ++x, src += 4) {
        const std::uint32_t v = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 | std::uint32_t(src[2]) << 16
                              | std::uint32_t(src[3]) << 24;
        const std::uint32_t opacity = alpha ? (v >> a & 0xFF) << 24 : kOpaque;
        dst[x] = opacity | (v >> r & 0xFF) << 16 | (v >> g & 0xFF) << 8 | (v >> b & 0xFF);
    }
}

// The 8-bit levels of one channel of at most 16 bits, worked out once, so
// that a pixel costs a look-up a channel.
class ChannelLevels {
public:
    ChannelLevels() = default;
    explicit ChannelLevels(const Channel& channel) : mask_(channel.mask), shift_(channel.shift)
    {
        levels_.resize(std::size_t{1} << channel.bits);
        for (std::uint32_t v = 0; v < levels_.size(); ++v)
            levels_[v] = std::uint8_t(scaleTo8Bits(v, channel.bits));
    }
    std::uint32_t operator()(std::uint32_t value) const { return levels_[(value & mask_) >> shift_]; }
    const std::uint8_t* levels() const { return levels_.data(); }
    std::uint32_t mask() const { return mask_; }
    unsigned shift() const { return shift_; }

private:
    std::uint32_t mask_ = 0;
    unsigned shift_ = 0;
    std::vector<std::uint8_t> levels_;
};

class RowConverter {
public:
    explicit RowConverter(const Layout& layout) : layout_(layout)
    {
        if (layout.bitCount == 16) {
            for (int c = 0; c < 3; ++c)
                levels16_[c] = ChannelLevels(layout.channels[c]);
            if (layout.alpha.mask != 0)
                alpha16_ = ChannelLevels(layout.alpha);
        }
        default32_ = layout.bitCount == 32 && hasDefault32BitMasks(layout);
        byteChannels_ = layout.bitCount == 32 && hasByteChannels(layout);
    }

    void operator()(const std::uint8_t* src, std::uint8_t* dst) const
    {
        const std::uint32_t width = layout_.width;
        auto* colours = reinterpret_cast<std::uint32_t*>(dst);
        switch (layout_.bitCount) {
        case 2:
        case 4:
            unpackIndices(width, layout_.bitCount, src, dst);
            return;
        case 24:
            bgrRow(width, src, colours);
            return;
        case 32:
            if (default32_ && layout_.alpha.mask == 0) {
                bgrxRow(width, src, colours);
                return;
            }
            if (std::endian::native == std::endian::little && default32_ && layout_.alpha.mask == 0xFF000000) {
                std::memcpy(colours, src, std::size_t(width) * 4); // stored as 0xAARRGGBB
                return;
            }
            if (byteChannels_) {
                byteChannelRow(layout_, src, colours);
                return;
            }
            for (std::uint32_t x = 0; x < width; ++x, src += 4) {
                const std::uint32_t v = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8
                                      | std::uint32_t(src[2]) << 16 | std::uint32_t(src[3]) << 24;
                colours[x] = bitFieldPixel(layout_, v);
            }
            return;
        default: // 16
            if (layout_.alpha.mask != 0) {
                for (std::uint32_t x = 0; x < width; ++x, src += 2) {
                    const std::uint32_t v = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8;
                    colours[x] = alpha16_(v) << 24 | levels16_[0](v) << 16 | levels16_[1](v) << 8 | levels16_[2](v);
                }
                return;
            }
            sixteenBitRow(width, src, colours);
        }
    }

private:
    void sixteenBitRow(std::uint32_t width, const std::uint8_t* src, std::uint32_t* dst) const
    {
        const std::uint8_t* r = levels16_[0].levels();
        const std::uint8_t* g = levels16_[1].levels();
        const std::uint8_t* b = levels16_[2].levels();
        const std::uint32_t rm = levels16_[0].mask(), gm = levels16_[1].mask(), bm = levels16_[2].mask();
        const unsigned rs = levels16_[0].shift(), gs = levels16_[1].shift(), bs = levels16_[2].shift();
        for (std::uint32_t x = 0; x < width; ++x, src += 2) {
            const std::uint32_t v = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8;
            dst[x] = kOpaque | std::uint32_t(r[(v & rm) >> rs]) << 16 | std::uint32_t(g[(v & gm) >> gs]) << 8
                   | b[(v & bm) >> bs];
        }
    }

    const Layout& layout_;
    std::array<ChannelLevels, 3> levels16_;
    ChannelLevels alpha16_;
    bool default32_ = false;
    bool byteChannels_ = false;
};

// Rows kept as stored are copied into place: wide ones read straight
// there, a row a read, narrow ones through a block of rows (a read per row
// would cost more than the copy). The bits of a 1-bit row past its last
// pixel are cleared so that every byte is defined.
template <typename Done>
void readRowRange(const Layout& layout, ByteSource& source, std::uint8_t* pixels, std::size_t bytes,
                  std::uint64_t begin, std::uint64_t end, Done done)
{
    constexpr std::uint64_t kWideRow = 16 << 10;
    const std::uint64_t rowsPerReport = std::max<std::uint64_t>(1, kBlockBytes / layout.rowBytes);
    const unsigned spareBits = layout.output == Output::Mono ? (8 - layout.width % 8) % 8 : 0;
    const bool direct = layout.rowBytes >= kWideRow;
    const std::uint8_t* block = nullptr;
    for (std::uint64_t fileRow = begin; fileRow < end; ++fileRow) {
        const std::uint64_t pictureRow = layout.topDown ? fileRow : layout.height - 1 - fileRow;
        std::uint8_t* row = pixels + pictureRow * layout.stride;
        const std::uint64_t offset = layout.dataOffset + fileRow * layout.rowBytes;
        if (direct) {
            source.copyTo(offset, bytes, row);
        } else {
            const std::uint64_t inBlock = (fileRow - begin) % rowsPerReport;
            if (inBlock == 0) {
                const std::uint64_t rows = std::min(rowsPerReport, end - fileRow);
                block = source.bytes(offset, std::size_t(std::min(rows * layout.rowBytes, source.size() - offset)));
            }
            std::memcpy(row, block + inBlock * layout.rowBytes, bytes);
        }
        if (spareBits != 0)
            row[bytes - 1] &= std::uint8_t(0xFF << spareBits);
        if ((fileRow - begin + 1) % rowsPerReport == 0 || fileRow + 1 == end)
            done(std::uint32_t((fileRow - begin) % rowsPerReport + 1));
    }
}

// Decodes the file rows [begin, end), telling `done` the rows of each block.
template <typename Done>
void decodeRowRange(const Layout& layout, ByteSource& source, std::uint8_t* pixels, const RowConverter& convert,
                    std::uint64_t begin, std::uint64_t end, Done done)
{
    // ReadLayout has checked that the source holds every row.
    if (const std::size_t bytes = storedPixelBytes(layout); bytes != 0) {
        readRowRange(layout, source, pixels, bytes, begin, end, done);
        return;
    }
    const std::uint64_t rowBytes = layout.rowBytes;
    const std::uint64_t height = layout.height;
    const std::uint64_t rowsPerBlock = std::max<std::uint64_t>(1, kBlockBytes / rowBytes);
    for (std::uint64_t first = begin; first < end; first += rowsPerBlock) {
        const std::uint64_t rows = std::min(rowsPerBlock, end - first);
        const std::uint64_t offset = layout.dataOffset + first * rowBytes;
        const std::uint64_t length = std::min(rows * rowBytes, source.size() - offset);
        const std::uint8_t* block = source.bytes(offset, static_cast<std::size_t>(length));
        for (std::uint64_t r = 0; r < rows; ++r) {
            const std::uint64_t fileRow = first + r;
            const std::uint64_t pictureRow = layout.topDown ? fileRow : height - 1 - fileRow;
            convert(block + r * rowBytes, pixels + pictureRow * layout.stride);
        }
        done(std::uint32_t(rows));
    }
}

struct Stopped {};

// The fuzz build lowers it, so that small inputs reach the two threads.
#ifndef VELTRASCOPE_TWO_THREAD_BYTES
#define VELTRASCOPE_TWO_THREAD_BYTES (32 << 20)
#endif

// Large pictures are decoded by two threads, a half each, where the
// process may run on two cores: filling fresh memory and converting pixels
// both go faster on two.
bool decodeRowsOnTwoThreads(const Layout& layout, ByteSource& source, std::uint8_t* pixels,
                            const RowConverter& convert, Progress* progress)
{
    constexpr std::uint64_t kWorthASecondThread = VELTRASCOPE_TWO_THREAD_BYTES; // bytes of output
    if (OutputBytes(layout) < kWorthASecondThread || logic::UsableCores() < 2)
        return false;
    std::unique_ptr<ByteSource> second = source.another();
    if (!second)
        return false;
    const std::uint64_t split = layout.height / 2;
    std::atomic<std::uint32_t> rowsDone{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> helperFailed{false};
    std::atomic<bool> helperDone{false};
    std::exception_ptr helperError;
    std::thread helper;
    // A thread that cannot be made (a tight address-space limit leaves no
    // room for its stack) leaves the whole picture to this one.
    try {
        helper = std::thread([&] {
        try {
            decodeRowRange(layout, *second, pixels, convert, split, layout.height, [&](std::uint32_t rows) {
                rowsDone += rows;
                if (stop)
                    throw Stopped{};
            });
        } catch (const Stopped&) {
        } catch (...) {
            helperError = std::current_exception();
            helperFailed = true;
        }
        helperDone = true;
        });
    } catch (const std::system_error&) {
        return false;
    }
    try {
        decodeRowRange(layout, source, pixels, convert, 0, split, [&](std::uint32_t rows) {
            rowsDone += rows;
            if (helperFailed)
                throw Stopped{};
            if (progress != nullptr)
                progress->rowsDone(rowsDone);
        });
        // The first half done, the wait for the second still reports, so
        // that a stop is heard while it runs.
        while (!helperDone && progress != nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            progress->rowsDone(rowsDone);
        }
    } catch (const Stopped&) {
    } catch (...) {
        stop = true;
        helper.join();
        throw;
    }
    helper.join();
    if (helperError)
        std::rethrow_exception(helperError);
    if (progress != nullptr)
        progress->rowsDone(rowsDone);
    return true;
}

void decodeRows(const Layout& layout, ByteSource& source, std::uint8_t* pixels, Progress* progress)
{
    const RowConverter convert(layout);
    if (decodeRowsOnTwoThreads(layout, source, pixels, convert, progress))
        return;
    std::uint32_t rowsDone = 0;
    decodeRowRange(layout, source, pixels, convert, 0, layout.height, [&](std::uint32_t rows) {
        rowsDone += rows;
        if (progress != nullptr)
            progress->rowsDone(rowsDone);
    });
}

// An alpha channel that is zero throughout means the writer stored no
// alpha at all: such a picture is opaque. One that is full throughout is
// opaque too.
Output settleAlpha(const Layout& layout, std::uint8_t* pixels)
{
    bool anyShown = false;
    bool anyTransparent = false;
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + y * layout.stride);
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            const std::uint32_t alpha = row[x] >> 24;
            anyShown |= alpha != 0;
            anyTransparent |= alpha != 0xFF;
        }
    }
    if (anyShown && anyTransparent)
        return Output::Argb32;
    if (!anyShown) {
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(pixels + y * layout.stride);
            for (std::uint32_t x = 0; x < layout.width; ++x)
                row[x] |= kOpaque;
        }
    }
    return Output::Rgb32;
}

} // namespace

Output DecodePixels(const Layout& layout, ByteSource& source, std::uint8_t* pixels, Progress* progress, bool pixelsZeroed)
{
    if (layout.encoding == Encoding::Rle8 || layout.encoding == Encoding::Rle4)
        decodeRle(layout, source, pixels, progress, pixelsZeroed);
    else
        decodeRows(layout, source, pixels, progress);
    return layout.output == Output::Argb32 ? settleAlpha(layout, pixels) : layout.output;
}

} // namespace bmp
