#pragma once
// Our decoder of the Windows bitmap format (BMP): strict about damage that
// would leave part of a picture undefined, tolerant of header faults that do
// not change the picture, bounded in memory and fast. Standard library only.
//
// Use: ReadLayout() parses and checks the headers and chooses how the pixels
// are kept (`Layout::output`); the caller allocates OutputBytes() bytes;
// DecodePixels() fills them, rows top first, `stride` bytes a row.
//
// Pictures with a palette keep it: 8 bits a pixel (indices into `palette`)
// or, for 1-bit pictures, 1 bit a pixel, most significant bit leftmost.
// 24-bit pictures keep their blue, green, red bytes. Others become 32-bit
// 0xAARRGGBB values; only a picture with an alpha mask can be anything but
// opaque.

#include "bmp/bmp_error.h"
#include "bmp/byte_source.h"

#include <array>
#include <cstdint>

namespace bmp {

// At most this many pixels a side, as the web browsers allow.
inline constexpr std::uint32_t kMaxSide = 65535;

enum class Encoding { Rgb, BitFields, Rle8, Rle4 };

// How decoded pixels are kept.
enum class Output {
    Rgb32,    // 0xFFRRGGBB
    Argb32,   // 0xAARRGGBB, not premultiplied
    Indexed8, // one palette index a byte
    Mono,     // one palette index a bit, most significant bit first
    Bgr24,    // blue, green, red bytes, as stored
};

// One colour channel of a bit-field pixel.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0; // position of the lowest bit of the mask
    unsigned bits = 0;  // width of the mask
};

// Where the bytes of an embedded colour profile lie in the file.
struct ProfileBytes {
    std::uint64_t offset = 0;
    std::uint64_t size = 0; // 0: no embedded profile
};

struct Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool topDown = false;
    unsigned bitCount = 0;
    Encoding encoding = Encoding::Rgb;
    std::uint64_t dataOffset = 0;
    std::uint64_t rowBytes = 0;             // file bytes of one row, padding included
    std::array<Channel, 3> channels{};      // red, green, blue; BitFields only
    Channel alpha;                          // BitFields only; mask 0 means opaque
    std::array<std::uint32_t, 256> palette; // missing entries are opaque black

    Output output = Output::Rgb32;
    std::uint64_t stride = 0;       // output bytes of one row, a multiple of 4
    std::uint32_t colourCount = 0;  // Indexed8 and Mono: palette entries in use
    std::uint8_t skippedIndex = 0;  // RLE into Indexed8: an index of opaque black
    ProfileBytes profile;
};

// Parses the file and info headers, the bit masks and the palette.
// Throws BmpError: Invalid for a damaged or unsupported file, TooLarge for a
// side beyond kMaxSide.
Layout ReadLayout(ByteSource& source);

// Asks for a 24-bit picture (Output::Bgr24) as Rgb32 pixels instead, as a
// caller needs that converts the pixels in place at 4 bytes a pixel.
void WidenTo32Bits(Layout& layout);

// Bytes of the decoded picture: stride times height.
inline std::uint64_t OutputBytes(const Layout& layout)
{
    return layout.stride * layout.height;
}

// Told how far decoding has come; may throw to stop it.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void rowsDone(std::uint32_t rows) = 0;
};

// Decodes the pixel data of the source that ReadLayout read into `pixels`
// (OutputBytes(layout) bytes, aligned to 4). Returns how the pixels are
// kept: as the layout says, except that an Argb32 picture without one
// transparent pixel comes back as Rgb32 (a zero alpha channel throughout
// means opaque, as its writer meant).
// Throws BmpError Invalid where the data would leave pixels undefined.
// `pixelsZeroed`: the memory is known to hold zeros (fresh pages), so that
// pixels the data skips need not be written where they are zero.
Output DecodePixels(const Layout& layout, ByteSource& source, std::uint8_t* pixels,
                    Progress* progress = nullptr, bool pixelsZeroed = false);

} // namespace bmp
