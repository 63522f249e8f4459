#include "bmp/bmp_rle.h"

#include <algorithm>
#include <string>

namespace bmp {

namespace {

constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
constexpr std::size_t kChunkBytes = 64 * 1024;

// Reads the encoded stream byte by byte, fetching it in chunks.
class StreamReader {
public:
    StreamReader(ByteSource& source, std::uint64_t offset) : source_(source), next_(offset) {}

    bool read(std::uint8_t& byte)
    {
        if (index_ == length_ && !refill())
            return false;
        byte = chunk_[index_++];
        return true;
    }
    std::uint8_t mustRead()
    {
        std::uint8_t byte;
        if (!read(byte))
            throwInvalid("the RLE data is cut short");
        return byte;
    }

private:
    bool refill()
    {
        if (next_ >= source_.size())
            return false;
        length_ = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, source_.size() - next_));
        chunk_ = source_.bytes(next_, length_);
        next_ += length_;
        index_ = 0;
        return true;
    }

    ByteSource& source_;
    std::uint64_t next_;
    const std::uint8_t* chunk_ = nullptr;
    std::size_t length_ = 0;
    std::size_t index_ = 0;
};

// Pixels of type T (palette indices or 32-bit colours) set from indices
// read in the stream; `colour` maps an index to a pixel.
template <typename T, typename Colour>
void decodeRleInto(const Layout& layout, ByteSource& source, std::uint8_t* out, T skipped, Colour colour,
                   Progress* progress, bool pixelsZeroed)
{
    const std::uint32_t width = layout.width;
    const std::uint32_t height = layout.height;
    const std::uint64_t stride = layout.stride / sizeof(T); // in pixels
    const bool rle4 = layout.encoding == Encoding::Rle4;
    T* pixels = reinterpret_cast<T*>(out);
    if (!(pixelsZeroed && skipped == T{})) {
        for (std::uint32_t y = 0; y < height; ++y) {
            std::fill(pixels + y * stride, pixels + y * stride + width, skipped);
            // No row is done yet, but a stop must be heard.
            if (progress != nullptr && y % 64 == 63)
                progress->rowsDone(0);
        }
    }

    StreamReader in(source, layout.dataOffset);
    // Common writers (ImageMagick among them) let a row's runs go on over
    // the row's padding, to its stored width: those pixels are dropped.
    const std::uint64_t storedWidth = layout.rowBytes * 8 / layout.bitCount;
    std::uint64_t x = 0;
    std::uint32_t y = 0; // counted from the bottom row, as the file stores them
    // Where the next `count` pixels go, and how many of them lie in the
    // picture; fails if they would leave the stored row or the picture.
    struct Run {
        T* at;
        std::uint32_t kept;
    };
    auto target = [&](std::uint32_t count) {
        if (y >= height)
            throwInvalid("the RLE data goes on past the last row");
        if (x + count > std::max<std::uint64_t>(storedWidth, width))
            throwInvalid("the RLE data runs past the end of row " + std::to_string(y + 1) + " of " + std::to_string(height));
        const std::uint32_t kept = x >= width ? 0 : std::uint32_t(std::min<std::uint64_t>(count, width - x));
        Run run{pixels + std::uint64_t{height - 1 - y} * stride + std::min<std::uint64_t>(x, width), kept};
        x += count;
        return run;
    };

    for (;;) {
        std::uint8_t count;
        if (!in.read(count)) {
            // Data that ends without its end-of-picture mark is complete
            // only if every row has been reached.
            if (y < height)
                throwInvalid("the RLE data is cut short (row " + std::to_string(y + 1) + " of " + std::to_string(height) + ")");
            return;
        }
        const std::uint8_t code = in.mustRead();
        if (count > 0) {
            const Run run = target(count);
            const T first = colour(rle4 ? code >> 4 : code);
            const T second = colour(rle4 ? code & 0x0F : code);
            for (std::uint32_t i = 0; i < run.kept; ++i)
                run.at[i] = i % 2 == 0 ? first : second;
            continue;
        }
        switch (code) {
        case 0: // end of line; writers end the last row with one too
            x = 0;
            if (y < height)
                ++y;
            if (progress != nullptr && y % 64 == 0)
                progress->rowsDone(y);
            break;
        case 1: // end of picture
            return;
        case 2: { // delta: move right and up
            const std::uint8_t dx = in.mustRead();
            const std::uint8_t dy = in.mustRead();
            if (x + dx > width || y + std::uint32_t{dy} >= height)
                throwInvalid("an RLE move leaves the picture (row " + std::to_string(y + 1) + " of " + std::to_string(height) + ")");
            x += dx;
            y += dy;
            break;
        }
        default: { // absolute run of `code` pixels, padded to an even byte count
            const Run run = target(code);
            const unsigned bytes = rle4 ? (code + 1u) / 2 : code;
            std::uint8_t byte = 0;
            for (unsigned i = 0; i < code; ++i) {
                T pixel;
                if (!rle4) {
                    pixel = colour(in.mustRead());
                } else if (i % 2 == 0) {
                    byte = in.mustRead();
                    pixel = colour(byte >> 4);
                } else {
                    pixel = colour(byte & 0x0F);
                }
                if (i < run.kept)
                    run.at[i] = pixel;
            }
            std::uint8_t padding;
            if (bytes % 2 != 0)
                in.read(padding);
        }
        }
    }
}

} // namespace

void decodeRle(const Layout& layout, ByteSource& source, std::uint8_t* pixels, Progress* progress, bool pixelsZeroed)
{
    if (layout.output == Output::Indexed8) {
        decodeRleInto<std::uint8_t>(layout, source, pixels, layout.skippedIndex,
                                    [](unsigned index) { return std::uint8_t(index); }, progress, pixelsZeroed);
    } else {
        const auto& palette = layout.palette;
        decodeRleInto<std::uint32_t>(layout, source, pixels, kOpaqueBlack,
                                     [&palette](unsigned index) { return palette[index]; }, progress, pixelsZeroed);
    }
}

} // namespace bmp
