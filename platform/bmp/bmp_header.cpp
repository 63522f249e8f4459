// Header parsing: the 14-byte file header, then one of the info headers
// (12-byte core, OS/2 2.x of 16 to 64 bytes, 40, 52, 56, 108 or 124 bytes),
// the bit masks and the palette.

#include "bmp/bmp_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace bmp {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
// File header, the largest info header, four masks and a full palette.
constexpr std::size_t kHeaderProbe = kFileHeaderSize + 124 + 16 + 256 * 4;

constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

// Little-endian field reader over the probed header bytes; fields beyond the
// bytes read as 0, which is what a shorter header means for them.
class Fields {
public:
    Fields(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint32_t u32(std::size_t at) const
    {
        if (at + 4 > size_)
            return 0;
        return std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8
             | std::uint32_t(data_[at + 2]) << 16 | std::uint32_t(data_[at + 3]) << 24;
    }
    std::uint16_t u16(std::size_t at) const
    {
        if (at + 2 > size_)
            return 0;
        return std::uint16_t(data_[at] | data_[at + 1] << 8);
    }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    const std::uint8_t* at(std::size_t offset) const { return data_ + offset; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// OS/2 2.x headers are 16 to 64 bytes, cut after any of their 4-byte fields.
bool isOs2v2HeaderSize(std::uint32_t size)
{
    return size >= 16 && size <= 64 && size % 4 == 0 && size != 40 && size != 52 && size != 56;
}

bool isKnownHeaderSize(std::uint32_t size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124
        || isOs2v2HeaderSize(size);
}

Channel channelOf(std::uint32_t mask, unsigned bitCount)
{
    // A mask must be one contiguous run of bits inside the pixel.
    if (mask == 0 || (bitCount < 32 && mask >> bitCount != 0))
        throwInvalid("a colour mask is empty or reaches beyond the pixel");
    Channel channel;
    channel.mask = mask;
    channel.shift = static_cast<unsigned>(std::countr_zero(mask));
    channel.bits = static_cast<unsigned>(std::popcount(mask));
    const std::uint64_t run = std::uint64_t{mask} >> channel.shift;
    if ((run & (run + 1)) != 0)
        throwInvalid("a colour mask is not one run of bits");
    return channel;
}

// The alpha mask of a bit-field pixel: none, or one more channel apart
// from the colours.
Channel alphaOf(std::uint32_t mask, const std::array<Channel, 3>& colours, unsigned bitCount)
{
    if (mask == 0)
        return {};
    for (const Channel& colour : colours)
        if ((colour.mask & mask) != 0)
            throwInvalid("the alpha mask overlaps a colour mask");
    return channelOf(mask, bitCount);
}

std::array<Channel, 3> channelsOf(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                  unsigned bitCount)
{
    if ((red & green) != 0 || (red & blue) != 0 || (green & blue) != 0)
        throwInvalid("its colour masks overlap");
    return {channelOf(red, bitCount), channelOf(green, bitCount), channelOf(blue, bitCount)};
}

// Palette pictures keep their indices: 1-bit ones a bit a pixel, the
// others a byte. Pixels that RLE data skips are black, so an RLE picture
// keeps its indices only if some index stands for black. 24-bit pictures
// keep their bytes.
void chooseOutput(Layout& layout)
{
    const std::uint32_t width = layout.width;
    if (layout.bitCount == 24) {
        layout.output = Output::Bgr24;
        layout.stride = layout.rowBytes;
        return;
    }
    if (layout.bitCount > 8) {
        layout.output = layout.alpha.mask != 0 ? Output::Argb32 : Output::Rgb32;
        layout.stride = std::uint64_t{width} * 4;
        return;
    }
    layout.colourCount = 1u << layout.bitCount;
    if (layout.encoding == Encoding::Rgb && layout.bitCount == 1) {
        layout.output = Output::Mono;
        layout.stride = (std::uint64_t{width} + 31) / 32 * 4;
        return;
    }
    if (layout.encoding == Encoding::Rle8 || layout.encoding == Encoding::Rle4) {
        const auto black = std::find(layout.palette.begin(), layout.palette.end(), kOpaqueBlack);
        if (black == layout.palette.end()) {
            layout.output = Output::Rgb32;
            layout.stride = std::uint64_t{width} * 4;
            layout.colourCount = 0;
            return;
        }
        layout.skippedIndex = std::uint8_t(black - layout.palette.begin());
        layout.colourCount = std::max<std::uint32_t>(layout.colourCount, layout.skippedIndex + 1u);
    }
    layout.output = Output::Indexed8;
    layout.stride = (std::uint64_t{width} + 3) / 4 * 4;
}

// A version 5 header may embed an ICC profile; its offset counts from the
// start of the info header. One that lies outside the file is ignored, as
// are linked profiles (a path on the writer's machine) and the named
// colour spaces (sRGB, the Windows colour space), which need no conversion.
ProfileBytes embeddedProfile(const Fields& f, std::uint64_t fileSize)
{
    constexpr std::uint32_t kProfileEmbedded = 0x4D424544; // 'MBED'
    constexpr std::uint64_t kLargestProfile = 16 << 20;
    constexpr std::size_t h = kFileHeaderSize;
    if (f.u32(h + 56) != kProfileEmbedded)
        return {};
    const std::uint64_t offset = h + std::uint64_t{f.u32(h + 112)};
    const std::uint64_t size = f.u32(h + 116);
    if (size == 0 || size > kLargestProfile || offset + size > fileSize)
        return {};
    return {offset, size};
}

} // namespace

Layout ReadLayout(ByteSource& source)
{
    const std::uint64_t fileSize = source.size();
    if (fileSize < kFileHeaderSize + 12)
        throwInvalid("the file is too short to hold a bitmap's headers");
    const std::size_t probeSize = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeaderProbe));
    const Fields f(source.bytes(0, probeSize), probeSize);

    if (f.at(0)[0] != 'B' || f.at(0)[1] != 'M')
        throwInvalid("it does not begin as a bitmap does (BM)");
    const std::uint32_t dataOffset = f.u32(10);
    const std::uint32_t headerSize = f.u32(14);
    if (!isKnownHeaderSize(headerSize))
        throwInvalid("its info header has an unknown size (" + std::to_string(headerSize) + " bytes)");
    if (kFileHeaderSize + headerSize > fileSize)
        throwInvalid("the file is cut short in its info header");

    constexpr std::size_t h = kFileHeaderSize; // info header fields start here
    const bool core = headerSize == 12;
    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned bitCount = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t colorsUsed = 0;
    if (core) {
        width = f.u16(h + 4);
        height = f.u16(h + 6);
        bitCount = f.u16(h + 10);
    } else {
        width = f.i32(h + 4);
        height = f.i32(h + 8);
        bitCount = f.u16(h + 14);
        // A header too short to hold a field leaves it at its default: the
        // bytes after it are the palette's.
        compression = headerSize >= 20 ? f.u32(h + 16) : kRgb;
        colorsUsed = headerSize >= 36 ? f.u32(h + 32) : 0;
    }

    Layout layout;
    layout.bitCount = bitCount;
    layout.topDown = height < 0;
    if (width <= 0 || height == 0 || height == INT32_MIN)
        throwInvalid("its size (" + std::to_string(width) + " x " + std::to_string(height) + " pixels) is not valid");
    const std::int64_t rows = height < 0 ? -height : height;
    if (width > kMaxSide || rows > kMaxSide)
        throwTooLarge(width, rows);
    layout.width = static_cast<std::uint32_t>(width);
    layout.height = static_cast<std::uint32_t>(rows);

    // OS/2 2.x gives compressions 3 and 4 other meanings (Huffman, RLE24).
    if (isOs2v2HeaderSize(headerSize) && compression > kRle4)
        throwInvalid("its compression (" + std::to_string(compression) + ") is not supported");

    std::uint64_t masksEnd = kFileHeaderSize + headerSize;
    switch (compression) {
    case kRgb:
        if (bitCount == 16)
            layout.channels = channelsOf(0x7C00, 0x03E0, 0x001F, 16);
        else if (bitCount == 32)
            layout.channels = channelsOf(0xFF0000, 0xFF00, 0xFF, 32);
        else if (bitCount != 1 && bitCount != 2 && bitCount != 4 && bitCount != 8 && bitCount != 24)
            throwInvalid(std::to_string(bitCount) + " bits a pixel are not valid");
        layout.encoding = bitCount == 16 || bitCount == 32 ? Encoding::BitFields : Encoding::Rgb;
        break;
    case kRle8:
    case kRle4:
        if (bitCount != (compression == kRle8 ? 8u : 4u) || layout.topDown)
            throwInvalid(compression == kRle8 ? "RLE8 data needs 8 bits a pixel and the bottom row first"
                                              : "RLE4 data needs 4 bits a pixel and the bottom row first");
        layout.encoding = compression == kRle8 ? Encoding::Rle8 : Encoding::Rle4;
        break;
    case kBitFields:
    case kAlphaBitFields: {
        if (bitCount != 16 && bitCount != 32)
            throwInvalid("bit fields need 16 or 32 bits a pixel, not " + std::to_string(bitCount));
        // A 40-byte header is followed by the masks; longer ones hold them.
        std::size_t masksAt = h + 40;
        if (headerSize == 40) {
            masksEnd += compression == kAlphaBitFields ? 16 : 12;
            if (masksEnd > probeSize)
                throwInvalid("the file is cut short in its colour masks");
        }
        layout.channels = channelsOf(f.u32(masksAt), f.u32(masksAt + 4), f.u32(masksAt + 8), bitCount);
        // The alpha mask follows the colour masks: in the header from 56
        // bytes on, or as a fourth mask after a 40-byte one.
        const bool hasAlphaMask = headerSize >= 56 || (headerSize == 40 && compression == kAlphaBitFields);
        if (hasAlphaMask)
            layout.alpha = alphaOf(f.u32(masksAt + 12), layout.channels, bitCount);
        layout.encoding = Encoding::BitFields;
        break;
    }
    default:
        throwInvalid("its compression (" + std::to_string(compression) + ") is not supported");
    }

    if (dataOffset < masksEnd || dataOffset >= fileSize)
        throwInvalid("its pixel data would begin " + std::string(dataOffset < masksEnd ? "inside its headers" : "beyond the end of the file")
                     + " (at byte " + std::to_string(dataOffset) + ")");
    layout.dataOffset = dataOffset;
    layout.rowBytes = (std::uint64_t{layout.width} * bitCount + 31) / 32 * 4;
    // Uncompressed data shorter than the header says would leave pixels
    // undefined; refusing it here means no memory is ever sized from a
    // header that the file cannot back. The last row may lack its padding.
    if (layout.encoding == Encoding::Rgb || layout.encoding == Encoding::BitFields) {
        const std::uint64_t lastRowBytes = (std::uint64_t{layout.width} * bitCount + 7) / 8;
        if (dataOffset + layout.rowBytes * (layout.height - 1) + lastRowBytes > fileSize) {
            // Counted in the file's order, from 1: the first row it lacks.
            const std::uint64_t whole = (fileSize - dataOffset) / layout.rowBytes;
            throwInvalid("the pixel data is cut short (row " + std::to_string(std::min<std::uint64_t>(whole + 1, layout.height))
                         + " of " + std::to_string(layout.height) + ")");
        }
    }

    // The palette: at most 2^bits entries, and only from the bytes before the
    // pixel data. Entries beyond it, and indices beyond them, are black.
    layout.palette.fill(kOpaqueBlack);
    if (bitCount <= 8) {
        const std::uint64_t entrySize = core ? 3 : 4;
        const std::uint64_t maxEntries = std::uint64_t{1} << bitCount;
        std::uint64_t entries = colorsUsed == 0 ? maxEntries : std::min<std::uint64_t>(colorsUsed, maxEntries);
        const std::uint64_t room = (std::min<std::uint64_t>(dataOffset, probeSize) - masksEnd) / entrySize;
        entries = std::min(entries, room);
        const std::uint8_t* entry = f.at(masksEnd);
        for (std::uint64_t i = 0; i < entries; ++i, entry += entrySize)
            layout.palette[i] = kOpaqueBlack | std::uint32_t(entry[2]) << 16 | std::uint32_t(entry[1]) << 8 | entry[0];
    }
    if (headerSize == 124)
        layout.profile = embeddedProfile(f, fileSize);
    chooseOutput(layout);
    return layout;
}

void WidenTo32Bits(Layout& layout)
{
    if (layout.output != Output::Bgr24)
        return;
    layout.output = Output::Rgb32;
    layout.stride = std::uint64_t{layout.width} * 4;
}

} // namespace bmp
