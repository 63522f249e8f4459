#pragma once
// Run-length encoded pixel data (RLE8 and RLE4), inside the decoder.

#include "bmp/bmp_decoder.h"

namespace bmp {

// Pixels that the data skips (deltas, early ends of line) are opaque black:
// the layout's skipped index in an Indexed8 picture. They are set before
// the data is read (with progress reports, so that a stop is heard during
// a large picture's fill), unless they are zero and `pixelsZeroed`.
void decodeRle(const Layout& layout, ByteSource& source, std::uint8_t* pixels, Progress* progress, bool pixelsZeroed);

} // namespace bmp
