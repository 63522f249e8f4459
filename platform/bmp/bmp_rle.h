#pragma once
// Run-length encoded pixel data (RLE8 and RLE4), inside the decoder.

#include "bmp_decoder.h"

namespace bmp {

// Pixels that the data skips (deltas, early ends of line) are opaque black.
void decodeRle(const Layout& layout, ByteSource& source, std::uint32_t* pixels);

} // namespace bmp
