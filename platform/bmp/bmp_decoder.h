#pragma once
// Our decoder of the Windows bitmap format (BMP): strict about damage that
// would leave part of a picture undefined, tolerant of header faults that do
// not change the picture, bounded in memory and fast. Standard library only.
//
// Use: ReadLayout() parses and checks the headers; the caller allocates
// width x height pixels; DecodePixels() fills them. Pixels are 32-bit
// 0xFFRRGGBB values (opaque), rows top first, `width` pixels per row.

#include "bmp_error.h"
#include "byte_source.h"

#include <array>
#include <cstdint>

namespace bmp {

// At most this many pixels a side, as the web browsers allow.
inline constexpr std::uint32_t kMaxSide = 65535;

enum class Encoding { Rgb, BitFields, Rle8, Rle4 };

// One colour channel of a bit-field pixel.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0; // position of the lowest bit of the mask
    unsigned bits = 0;  // width of the mask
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
    std::array<std::uint32_t, 256> palette; // missing entries are opaque black
};

// Parses the file and info headers, the bit masks and the palette.
// Throws BmpError: Invalid for a damaged or unsupported file, TooLarge for a
// side beyond kMaxSide.
Layout ReadLayout(ByteSource& source);

// Decodes the pixel data of the source that ReadLayout read into `pixels`
// (layout.width * layout.height values).
// Throws BmpError Invalid where the data would leave pixels undefined.
void DecodePixels(const Layout& layout, ByteSource& source, std::uint32_t* pixels);

} // namespace bmp
