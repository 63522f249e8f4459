// The decoder on small fixtures made byte by byte: each layout it reads,
// and each kind of damage it refuses or tolerates.

#include "bmp_builder.h"
#include "bmp/bmp_decoder.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cstdio>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_bmp::BmpFields;
using testing_bmp::buildBmp;

// Opaque black is what skipped pixels and palette indices past the end read as.
constexpr std::uint32_t kBlack = 0xFF000000u;

// A decoded picture, read back as 0xAARRGGBB colours whatever its output.
struct Decoded {
    bmp::Layout layout;
    bmp::Output output = bmp::Output::Rgb32;
    // These are kept as 32-bit words so that the buffer is 4-aligned and Rgb32 rows can be read
    // back as whole words.
    std::vector<std::uint32_t> words; // the output bytes, 4-aligned

    // Output rows are layout.stride bytes apart, top row first.
    const std::uint8_t* row(std::uint32_t y) const
    {
        return reinterpret_cast<const std::uint8_t*>(words.data()) + std::size_t(y) * layout.stride;
    }
    // Mono packs eight pixels into a byte, the first in the top bit: for x = 9 this reads byte 1,
    // shifted right by 6.
    std::uint32_t index(std::uint32_t x, std::uint32_t y) const
    {
        if (output == bmp::Output::Mono)
            return row(y)[x / 8] >> (7 - x % 8) & 1;
        return row(y)[x];
    }
    // Turns any output format into 0xAARRGGBB. A bad coordinate or index is reported without
    // stopping the test, and palette.at() then throws rather than read past the palette.
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const
    {
        EXPECT_LT(x, layout.width);
        EXPECT_LT(y, layout.height);
        if (output == bmp::Output::Indexed8 || output == bmp::Output::Mono) {
            const std::uint32_t i = index(x, y);
            EXPECT_LT(i, layout.colourCount);
            return layout.palette.at(i);
        }
        // Bgr24 stores blue, green and red for each pixel, with no alpha, so the pixel is given
        // full alpha here.
        if (output == bmp::Output::Bgr24) {
            const std::uint8_t* p = row(y) + 3 * std::size_t(x);
            return 0xFF000000u | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        }
        // Rgb32 and Argb32 pixels are read as they lie, one 32-bit word each.
        return reinterpret_cast<const std::uint32_t*>(row(y))[x];
    }
};

Decoded decode(const std::vector<std::uint8_t>& file)
{
    bmp::MemorySource source(file.data(), file.size());
    Decoded d;
    d.layout = bmp::ReadLayout(source);
    d.words.assign(std::size_t(bmp::OutputBytes(d.layout) + 3) / 4, 0);
    d.output = bmp::DecodePixels(d.layout, source, reinterpret_cast<std::uint8_t*>(d.words.data()));
    return d;
}

// The decoder's error kind for a file, or "ok".
std::string outcome(const std::vector<std::uint8_t>& file)
{
    try {
        decode(file);
        return "ok";
    } catch (const bmp::BmpError& error) {
        return error.what();
    }
}

constexpr const char* kInvalid = "Bitmap image is not valid";

// Adds full alpha to a 0xRRGGBB colour.
std::uint32_t opaque(std::uint32_t rgb)
{
    return 0xFF000000u | rgb;
}

// The first stored row is the bottom one, y = 1. Each pixel is stored blue, green, red, so the
// bytes 01 02 03 read as 0x030201.
TEST(BmpDecoder, Reads24BitRowsBottomUpWithPadding)
{
    BmpFields s;
    s.width = 2;
    s.height = 2;
    // Bottom row first; each row of 6 bytes is padded to 8.
    s.pixelData = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, //
                   0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0};
    const Decoded d = decode(buildBmp(s));
    EXPECT_EQ(d.at(0, 1), opaque(0x030201));
    EXPECT_EQ(d.at(1, 1), opaque(0x060504));
    EXPECT_EQ(d.at(0, 0), opaque(0x302010));
    EXPECT_EQ(d.at(1, 0), opaque(0x605040));
}

TEST(BmpDecoder, WidensA24BitPictureTo32BitPixelsWhenAsked)
{
    BmpFields s;
    s.width = 2;
    s.height = 2;
    s.pixelData = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, //
                   0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0};
    const std::vector<std::uint8_t> file = buildBmp(s);
    bmp::MemorySource source(file.data(), file.size());
    bmp::Layout layout = bmp::ReadLayout(source);
    ASSERT_EQ(layout.output, bmp::Output::Bgr24);
    // Widening switches the output to Rgb32 with 4 bytes per pixel: 2 pixels give a stride of 8.
    bmp::WidenTo32Bits(layout);
    ASSERT_EQ(layout.output, bmp::Output::Rgb32);
    ASSERT_EQ(layout.stride, 8u);
    // Filling with 0xDEADBEEF first shows that every word is written. The words come out top row
    // first, so the second stored row leads.
    std::vector<std::uint32_t> pixels(4, 0xDEADBEEF);
    EXPECT_EQ(bmp::DecodePixels(layout, source, reinterpret_cast<std::uint8_t*>(pixels.data())), bmp::Output::Rgb32);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{opaque(0x302010), opaque(0x605040), opaque(0x030201), opaque(0x060504)}));
}

TEST(BmpDecoder, ReadsTopDownRows)
{
    BmpFields s;
    s.width = 1;
    // A negative height marks top-down rows, so the first stored row is y = 0. Each 3-byte row is
    // padded to 4.
    s.height = -2;
    s.pixelData = {0x01, 0x02, 0x03, 0, 0x10, 0x20, 0x30, 0};
    const Decoded d = decode(buildBmp(s));
    EXPECT_EQ(d.at(0, 0), opaque(0x030201));
    EXPECT_EQ(d.at(0, 1), opaque(0x302010));
}

TEST(BmpDecoder, AcceptsALastRowWithoutPadding)
{
    BmpFields s;
    s.width = 1;
    s.height = 2;
    // The file ends 3 bytes into the last row, with no padding byte after it, and is still read.
    s.pixelData = {0x01, 0x02, 0x03, 0, 0x10, 0x20, 0x30};
    EXPECT_EQ(decode(buildBmp(s)).at(0, 0), opaque(0x302010));
}

TEST(BmpDecoder, ReadsPalettedPixelsOfEveryWidth)
{
    const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    struct Case {
        std::uint16_t bits;
        std::vector<std::uint8_t> row; // one row of 9 pixels: indices 1 2 3 0 1 2 3 0 1
    };
    // Nine pixels per row: 9 bits take 2 bytes, 18 bits 3, 36 bits 5 and 72 bits 9, each padded to
    // a multiple of 4. A 1-bit pixel can only hold index 0 or 1, so its row holds 1 0 1 0 1 0 1 0
    // 1.
    for (const Case& c : {Case{1, {0b10101010, 0b10000000, 0, 0}},
                          Case{2, {0b01101100, 0b01101100, 0b01000000, 0}},
                          Case{4, {0x12, 0x30, 0x12, 0x30, 0x10, 0, 0, 0}},
                          Case{8, {1, 2, 3, 0, 1, 2, 3, 0, 1, 0, 0, 0}}}) {
        BmpFields s;
        s.width = 9;
        s.height = 1;
        s.bitCount = c.bits;
        s.palette = palette;
        s.colorsUsed = c.bits == 1 ? 2 : 4;
        s.pixelData = c.row;
        const Decoded d = decode(buildBmp(s));
        const std::vector<unsigned> expected =
            c.bits == 1 ? std::vector<unsigned>{1, 0, 1, 0, 1, 0, 1, 0, 1} : std::vector<unsigned>{1, 2, 3, 0, 1, 2, 3, 0, 1};
        for (std::uint32_t x = 0; x < 9; ++x)
            EXPECT_EQ(d.at(x, 0), opaque(palette[expected[x]])) << c.bits << " bits, pixel " << x;
    }
}

TEST(BmpDecoder, ReadsACoreHeaderWithThreeBytePaletteEntries)
{
    BmpFields s;
    // A 12-byte core header carries no colour count, so an 8-bit picture has 256 palette entries
    // of 3 bytes each. Pixel 1 is index 0, whose entry is black.
    s.headerSize = 12;
    s.width = 2;
    s.height = 1;
    s.bitCount = 8;
    s.palette.assign(256, 0);
    s.palette[7] = 0x123456;
    s.pixelData = {7, 0, 0, 0};
    const Decoded d = decode(buildBmp(s));
    EXPECT_EQ(d.at(0, 0), opaque(0x123456));
    EXPECT_EQ(d.at(1, 0), kBlack);
}

TEST(BmpDecoder, IndicesBeyondAShortPaletteAreBlack)
{
    BmpFields s;
    s.width = 2;
    s.height = 1;
    s.bitCount = 8;
    s.palette = {0xFFFFFF, 0x00FF00};
    s.colorsUsed = 2;
    // Index 200 is far past the two entries declared, and reads as black.
    s.pixelData = {1, 200, 0, 0};
    const Decoded d = decode(buildBmp(s));
    EXPECT_EQ(d.at(0, 0), opaque(0x00FF00));
    EXPECT_EQ(d.at(1, 0), kBlack);
}

TEST(BmpDecoder, ReadsThePaletteOnlyFromBytesBeforeThePixelData)
{
    // The header claims 256 colours but only two entries fit before the
    // pixel data; the pixel bytes are not taken as palette entries.
    BmpFields s;
    s.width = 4;
    s.height = 1;
    s.bitCount = 8;
    // 256 entries would need 1024 bytes, but only 8 lie before the pixel data. Index 2 reads as
    // black instead of being taken from the pixel bytes.
    s.colorsUsed = 256;
    s.palette = {0x111111, 0x222222};
    s.pixelData = {0, 1, 2, 3};
    const Decoded d = decode(buildBmp(s));
    EXPECT_EQ(d.at(0, 0), opaque(0x111111));
    EXPECT_EQ(d.at(1, 0), opaque(0x222222));
    EXPECT_EQ(d.at(2, 0), kBlack);
}

TEST(BmpDecoder, ScalesBitFieldChannelsByRounding)
{
    // 16 bits, 5-6-5: red 16 of 31 is 131.6 -> 132 (a shift would give 128),
    // green 63 of 63 is 255, blue 1 of 31 is 8.2 -> 8.
    BmpFields s;
    s.width = 1;
    s.height = 1;
    s.bitCount = 16;
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    // 16 * 255 / 31 = 131.6 rounds to 132, 63 / 63 gives 255, and 1 * 255 / 31 = 8.2 rounds to 8.
    const std::uint16_t v = 16 << 11 | 63 << 5 | 1;
    s.pixelData = {std::uint8_t(v), std::uint8_t(v >> 8), 0, 0};
    EXPECT_EQ(decode(buildBmp(s)).at(0, 0), opaque(132u << 16 | 255u << 8 | 8u));
}

TEST(BmpDecoder, Reads16BitDefaultMasksAs555)
{
    BmpFields s;
    s.width = 1;
    s.height = 1;
    s.bitCount = 16;
    // With no masks, 16 bits are read as 5-5-5: red 31 becomes 255, and blue 15 is 15 * 255 / 31 =
    // 123.4, so 123.
    const std::uint16_t v = 31 << 10 | 0 << 5 | 15;
    s.pixelData = {std::uint8_t(v), std::uint8_t(v >> 8), 0, 0};
    EXPECT_EQ(decode(buildBmp(s)).at(0, 0), opaque(255u << 16 | 0u << 8 | 123u));
}

TEST(BmpDecoder, Reads32BitFieldsOfAnyWidthAndPlace)
{
    // 10-10-10 fields in the top bits of a v5 header's masks.
    BmpFields s;
    // A header longer than 40 bytes holds the masks inside itself, which buildBmp writes at offset
    // 54.
    s.headerSize = 124;
    s.width = 1;
    s.height = 1;
    s.bitCount = 32;
    s.compression = 3;
    s.masks = {0xFFC00000, 0x003FF000, 0x00000FFC};
    // 1023 of 1023 gives 255, 512 * 255 / 1023 = 127.6 rounds to 128, and 0 stays 0.
    const std::uint32_t v = 1023u << 22 | 512u << 12 | 0u << 2;
    s.pixelData = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    EXPECT_EQ(decode(buildBmp(s)).at(0, 0), opaque(255u << 16 | 128u << 8 | 0u));
}

TEST(BmpDecoder, Reads32BitDefaultLayout)
{
    BmpFields s;
    s.width = 2;
    s.height = 1;
    s.bitCount = 32;
    // The fourth byte, 77 here, is unused without bit fields, and the pixel comes out opaque.
    s.pixelData = {1, 2, 3, 0, 4, 5, 6, 77};
    const Decoded d = decode(buildBmp(s));
    EXPECT_EQ(d.at(0, 0), opaque(0x030201));
    EXPECT_EQ(d.at(1, 0), opaque(0x060504));
}

// Builds an RLE8 picture whose palette is black, red, green and blue as indices 0 to 3. The data
// is taken as stored, after the palette.
BmpFields rle8(std::int32_t width, std::int32_t height, std::vector<std::uint8_t> data)
{
    BmpFields s;
    s.width = width;
    s.height = height;
    s.bitCount = 8;
    s.compression = 1;
    s.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    s.pixelData = std::move(data);
    return s;
}

TEST(BmpDecoder, DecodesRle8RunsAbsoluteRunsAndDeltas)
{
    // Bottom row: a run of 2 red, then absolute 3 pixels (green blue red, padded).
    // Then a delta of (1, 1) skips to x = 1 on the top row: one blue pixel.
    const BmpFields s = rle8(5, 3, {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 1, 3, 0, 1});
    const Decoded d = decode(buildBmp(s));
    EXPECT_EQ(d.at(0, 2), opaque(0xFF0000));
    EXPECT_EQ(d.at(1, 2), opaque(0xFF0000));
    EXPECT_EQ(d.at(2, 2), opaque(0x00FF00));
    EXPECT_EQ(d.at(3, 2), opaque(0x0000FF));
    EXPECT_EQ(d.at(4, 2), opaque(0xFF0000));
    // The middle row was skipped by the end of line: defined black.
    for (std::uint32_t x = 0; x < 5; ++x)
        EXPECT_EQ(d.at(x, 1), kBlack);
    EXPECT_EQ(d.at(0, 0), kBlack);
    EXPECT_EQ(d.at(1, 0), opaque(0x0000FF));
    EXPECT_EQ(d.at(2, 0), kBlack);
}

TEST(BmpDecoder, DecodesRle4Nibbles)
{
    BmpFields s;
    s.width = 6;
    s.height = 1;
    s.bitCount = 4;
    s.compression = 2;
    s.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // A run of 3 alternating 1 and 2, then an absolute run of 3: 3, 1, 2.
    s.pixelData = {3, 0x12, 0, 3, 0x31, 0x20, 0, 1};
    const Decoded d = decode(buildBmp(s));
    const std::vector<std::uint32_t> expected = {0xFF0000, 0x00FF00, 0xFF0000, 0x0000FF, 0xFF0000, 0x00FF00};
    for (std::uint32_t x = 0; x < 6; ++x)
        EXPECT_EQ(d.at(x, 0), opaque(expected[x])) << x;
}

TEST(BmpDecoder, RefusesRleThatLeavesThePicture)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
    };
    // The rows of a 5-pixel 8-bit picture are stored 8 pixels wide.
    for (const Case& c : {Case{"run past the stored row", {9, 1, 0, 1}},
                          Case{"two runs past the stored row", {6, 1, 3, 1, 0, 1}},
                          Case{"absolute run past the stored row", {0, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1}},
                          Case{"delta past the right edge", {0, 2, 6, 0, 0, 1}},
                          Case{"delta past the top", {0, 2, 0, 3, 0, 1}},
                          Case{"pixels after the last line", {0, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
                          Case{"data ends before the picture does", {2, 1}},
                          Case{"data ends inside an absolute run", {0, 4, 1, 1}}}) {
        EXPECT_EQ(outcome(buildBmp(rle8(5, 3, c.data))), kInvalid) << c.what;
    }
}

// As ImageMagick writes RLE8: runs over each row's padding to its stored
// width, an end of line after every row, the last included, then the end.
TEST(BmpDecoder, AcceptsRleAsCommonWritersWriteIt)
{
    // Each row is written out to its 8 stored pixels: (8, 0) on the bottom row, then 1 black, 1
    // red and 6 black on the middle row, then (8, 0) on the top. Each row ends with (0, 0) and the
    // picture with (0, 1). The only red pixel is x = 1, y = 1.
    const Decoded d = decode(buildBmp(rle8(5, 3, {8, 0, 0, 0, 1, 0, 1, 1, 6, 0, 0, 0, 8, 0, 0, 0, 0, 1})));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(d.at(x, y), x == 1 && y == 1 ? opaque(0xFF0000) : opaque(0x000000)) << x << "," << y;
    // Extra ends of line after the last row write nothing.
    EXPECT_EQ(outcome(buildBmp(rle8(5, 3, {5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 1}))), "ok");
}

TEST(BmpDecoder, AcceptsRleDataThatEndsAfterItsLastLine)
{
    // One red pixel on the bottom row and one green on the top, each followed by an end of line.
    // The data then stops without an end-of-picture code, which is accepted because both rows are
    // done.
    const Decoded d = decode(buildBmp(rle8(1, 2, {1, 1, 0, 0, 1, 2, 0, 0})));
    EXPECT_EQ(d.at(0, 1), opaque(0xFF0000));
    EXPECT_EQ(d.at(0, 0), opaque(0x00FF00));
}

TEST(BmpDecoder, RefusesDamagedOrUnsupportedHeaders)
{
    struct Case {
        const char* what;
        BmpFields fields;
    };
    auto with = [](auto change) {
        BmpFields s;
        // 16 bytes of pixels are enough for the default 2 x 2 picture at 24 bits, with 8 bytes per
        // row. Each case is therefore refused for the one field it changes.
        s.pixelData.assign(16, 0);
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"width 0", with([](BmpFields& s) { s.width = 0; })},
        {"negative width", with([](BmpFields& s) { s.width = -2; })},
        {"height 0", with([](BmpFields& s) { s.height = 0; })},
        {"height -2^31", with([](BmpFields& s) { s.height = INT32_MIN; })},
        {"header size 41", with([](BmpFields& s) { s.headerSize = 41; })},
        {"header size 66", with([](BmpFields& s) { s.headerSize = 66; })},
        {"bit count 3", with([](BmpFields& s) { s.bitCount = 3; })},
        {"bit count 0", with([](BmpFields& s) { s.bitCount = 0; })},
        {"compression 9", with([](BmpFields& s) { s.compression = 9; })},
        {"JPEG inside", with([](BmpFields& s) { s.compression = 4; })},
        {"RLE8 at 4 bits", with([](BmpFields& s) { s.compression = 1; s.bitCount = 4; })},
        {"top-down RLE", with([](BmpFields& s) { s.compression = 1; s.bitCount = 8; s.height = -2; })},
        {"bit fields at 24 bits", with([](BmpFields& s) { s.compression = 3; s.masks = {0xFF0000, 0xFF00, 0xFF}; })},
        {"zero mask", with([](BmpFields& s) { s.bitCount = 16; s.compression = 3; s.masks = {0xF800, 0x07E0, 0}; })},
        {"overlapping masks", with([](BmpFields& s) { s.bitCount = 16; s.compression = 3; s.masks = {0xF800, 0x0FE0, 0x1F}; })},
        {"mask beyond 16 bits", with([](BmpFields& s) { s.bitCount = 16; s.compression = 3; s.masks = {0x1F0000, 0x07E0, 0x1F}; })},
        {"broken mask", with([](BmpFields& s) { s.bitCount = 16; s.compression = 3; s.masks = {0xF100, 0x07E0, 0x1F}; })},
        {"pixel data inside the header", with([](BmpFields& s) { s.dataOffset = 30; })},
        {"pixel data beyond the end", with([](BmpFields& s) { s.dataOffset = 4000; s.pixelData.clear(); })},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(buildBmp(c.fields)), kInvalid) << c.what;
}

TEST(BmpDecoder, RefusesPixelDataShorterThanTheHeaderSays)
{
    BmpFields s;
    s.width = 3;
    s.height = 2;
    // Three 24-bit pixels take 9 bytes, padded to 12. The first row needs all 12, but the last
    // needs only 9, as the unpadded last row above shows, so 20 bytes are one short and 21 are
    // enough.
    s.pixelData.assign(12 + 8, 0); // one byte short of the last row's pixels
    EXPECT_EQ(outcome(buildBmp(s)), kInvalid);
    s.pixelData.push_back(0);
    EXPECT_EQ(outcome(buildBmp(s)), "ok");
}

TEST(BmpDecoder, RefusesAFileThatIsNotABitmap)
{
    // An empty file, a file holding only the signature, and a file whose first byte is a PNG's are
    // all refused.
    EXPECT_EQ(outcome({}), kInvalid);
    EXPECT_EQ(outcome({'B', 'M', 0, 0}), kInvalid);
    std::vector<std::uint8_t> png = buildBmp(BmpFields{});
    png[0] = 0x89;
    EXPECT_EQ(outcome(png), kInvalid);
}

TEST(BmpDecoder, RefusesALargeHeaderOverASmallFile)
{
    // 5000 x 5000 at 24 bits claims 75 MB of pixels in a file of a few bytes.
    BmpFields s;
    // 5000 pixels * 3 bytes = 15000 bytes per row, times 5000 rows is 75,000,000 bytes, against
    // 100 in the file.
    s.width = 5000;
    s.height = 5000;
    s.pixelData.assign(100, 0);
    EXPECT_EQ(outcome(buildBmp(s)), kInvalid);
}

TEST(BmpDecoder, SaysAPictureBeyondTheSideLimitIsTooLarge)
{
    // A side of 65536 is already past the limit. The message gives the height without its sign,
    // and the error kind is TooLarge, not the invalid-file kind.
    for (const auto& [w, h] : {std::pair{65536, 1}, std::pair{1, -65536}, std::pair{3000000, 2000000}}) {
        BmpFields s;
        s.width = w;
        s.height = h;
        try {
            decode(buildBmp(s));
            ADD_FAILURE() << w << " x " << h << " accepted";
        } catch (const bmp::BmpError& error) {
            EXPECT_EQ(error.kind(), bmp::BmpError::Kind::TooLarge);
            EXPECT_EQ(std::string(error.what()), "Bitmap image is too large to open (" + std::to_string(w) + " x "
                                                     + std::to_string(h < 0 ? -h : h) + " pixels)");
        }
    }
}

TEST(BmpDecoder, ToleratesHeaderFaultsThatDoNotChangeThePicture)
{
    BmpFields s;
    s.width = 1;
    s.height = 1;
    s.pixelData = {1, 2, 3, 0};
    std::vector<std::uint8_t> file = buildBmp(s);
    // These fields sit at offsets 2, 26, 34 and 38. Changing them leaves the pixels as they were.
    testing_bmp::put32(file, 2, 999999);  // declared file size
    testing_bmp::put16(file, 26, 7);      // planes
    testing_bmp::put32(file, 34, 123456); // image size
    testing_bmp::put32(file, 38, 0xFFFFFFFF); // horizontal density
    EXPECT_EQ(decode(file).at(0, 0), opaque(0x030201));
}

} // namespace

// The shortest OS/2 2.x headers end before the compression field: the
// bytes that follow are the palette's, and the picture is uncompressed.
TEST(BmpDecoder, ShortOs2HeadersKeepTheirDefaults)
{
    struct Case {
        std::uint32_t headerSize;
        // A 16-byte header ends at offset 30, where the compression field would start. There the
        // first palette entry lies as B, G, R, 0, so 0x000001 would read as 1, RLE8, and 0x000002
        // as RLE4. Headers of 20 to 36 bytes do carry a compression of 0, but end before the later
        // fields.
        std::uint32_t firstEntry; // 0x00RRGGBB; stored as B, G, R, 0: blue 1 reads as RLE8
    };
    for (const Case c : {Case{16, 0x000001}, Case{16, 0x000002}, Case{16, 0x010000}, Case{16, 0xFFFFFF}, Case{20, 0x010000},
                         Case{24, 0x010000}, Case{36, 0x010000}}) {
        BmpFields s;
        s.headerSize = c.headerSize;
        s.width = 2;
        s.height = 1;
        s.bitCount = 8;
        s.palette = {c.firstEntry, 0x00FF00};
        s.pixelData = {0, 1, 0, 0};
        const Decoded d = decode(buildBmp(s));
        EXPECT_EQ(d.at(0, 0), opaque(c.firstEntry)) << c.headerSize << " " << c.firstEntry;
        EXPECT_EQ(d.at(1, 0), opaque(0x00FF00)) << c.headerSize << " " << c.firstEntry;
    }
}

namespace {

// A 2 x 1 picture of 32-bit pixels with the given masks and header.
BmpFields rgba32(std::uint32_t headerSize, std::uint32_t compression, std::vector<std::uint32_t> masks,
                 std::vector<std::uint32_t> pixels)
{
    BmpFields s;
    s.headerSize = headerSize;
    s.width = std::int32_t(pixels.size());
    s.height = 1;
    s.bitCount = 32;
    s.compression = compression;
    s.masks = std::move(masks);
    for (const std::uint32_t p : pixels)
        for (int i = 0; i < 4; ++i)
            s.pixelData.push_back(std::uint8_t(p >> (8 * i)));
    return s;
}

} // namespace

TEST(BmpDecoder, KeepsPalettePicturesAsIndicesAndOthersAsColours)
{
    struct Case {
        const char* what;
        std::uint16_t bits;
        std::uint32_t compression;
        std::vector<std::uint32_t> palette;
        std::vector<std::uint8_t> data;
        bmp::Output output;
        std::uint32_t colourCount;
    };
    const std::vector<std::uint32_t> four = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    std::vector<std::uint32_t> noBlack(256);
    for (std::uint32_t i = 0; i < 256; ++i)
        noBlack[i] = i << 8 | 0x01; // no entry is black
    // The colour count follows the bit depth, not the 4 entries given: 2 for 1 bit, then 4, 16 and
    // 256. In the RLE cases the second pixel is left out and reads black; in the uncompressed
    // cases it is index 0.
    for (const Case& c : {Case{"1 bit", 1, 0, four, {0b10000000, 0, 0, 0}, bmp::Output::Mono, 2},
                          Case{"2 bits", 2, 0, four, {0b01000000, 0, 0, 0}, bmp::Output::Indexed8, 4},
                          Case{"4 bits", 4, 0, four, {0x10, 0, 0, 0}, bmp::Output::Indexed8, 16},
                          Case{"8 bits", 8, 0, four, {1, 0, 0, 0}, bmp::Output::Indexed8, 256},
                          Case{"RLE8", 8, 1, four, {1, 1, 1, 0, 0, 1}, bmp::Output::Indexed8, 256},
                          Case{"RLE4", 4, 2, four, {1, 0x10, 1, 0, 0, 1}, bmp::Output::Indexed8, 16},
                          // A skipped pixel needs an index for black; here none has one.
                          Case{"RLE8 with no black", 8, 1, noBlack, {1, 1, 0, 1}, bmp::Output::Rgb32, 0}}) {
        SCOPED_TRACE(c.what);
        BmpFields s;
        s.width = 2;
        s.height = 1;
        s.bitCount = c.bits;
        s.compression = c.compression;
        s.palette = c.palette;
        s.pixelData = c.data;
        const Decoded d = decode(buildBmp(s));
        EXPECT_EQ(d.output, c.output);
        EXPECT_EQ(d.layout.colourCount, c.colourCount);
        EXPECT_EQ(d.at(0, 0), opaque(c.palette[1]));
        EXPECT_EQ(d.at(1, 0), c.compression == 0 ? opaque(c.palette[0]) : kBlack);
    }
}

TEST(BmpDecoder, SkippedRlePixelsTakeAnIndexOfBlack)
{
    // Entry 0 is white, so black is the first entry past the palette.
    BmpFields s = rle8(3, 1, {1, 1, 0, 1});
    s.palette = {0xFFFFFF, 0x00FF00};
    s.colorsUsed = 2;
    const Decoded d = decode(buildBmp(s));
    ASSERT_EQ(d.output, bmp::Output::Indexed8);
    EXPECT_EQ(d.layout.skippedIndex, 2);
    EXPECT_EQ(d.at(0, 0), opaque(0x00FF00));
    EXPECT_EQ(d.at(1, 0), kBlack);
    EXPECT_EQ(d.at(2, 0), kBlack);
}

TEST(BmpDecoder, OneBitRowsHaveTheirSpareBitsCleared)
{
    BmpFields s;
    s.width = 3;
    s.height = 1;
    s.bitCount = 1;
    s.palette = {0x000000, 0xFFFFFF};
    s.pixelData = {0xFF, 0xFF, 0xFF, 0xFF};
    // The file sets all the bits, but only the 3 bits for 3 pixels stay set: 0b11100000.
    const Decoded d = decode(buildBmp(s));
    EXPECT_EQ(d.row(0)[0], 0b11100000);
}

TEST(BmpDecoder, ReadsAlphaMasksWhereTheHeaderHasThem)
{
    const std::vector<std::uint32_t> rgba = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    struct Case {
        const char* what;
        BmpFields fields;
        bmp::Output output;
        std::uint32_t first;
        std::uint32_t second;
    };
    for (const Case& c : {
             // A 56-byte header holds a fourth mask, and compression 6 after a 40-byte header has
             // four masks after it. A picture whose alpha is all 0 or all 255 reads as Rgb32, with
             // every pixel opaque. BI_BITFIELDS after a 40-byte header reads three masks, so the
             // second pixel, all zero, is opaque black.
             Case{"v5 bit fields", rgba32(124, 3, rgba, {0x80112233, 0x00445566}), bmp::Output::Argb32, 0x80112233,
                  0x00445566},
             Case{"v4 bit fields", rgba32(108, 3, rgba, {0x80112233, 0xFF445566}), bmp::Output::Argb32, 0x80112233,
                  0xFF445566},
             Case{"56-byte header", rgba32(56, 3, rgba, {0x40112233, 0xFF445566}), bmp::Output::Argb32, 0x40112233,
                  0xFF445566},
             Case{"alpha bit fields after a 40-byte header", rgba32(40, 6, rgba, {0x00112233, 0x7F445566}),
                  bmp::Output::Argb32, 0x00112233, 0x7F445566},
             // A zero alpha channel throughout is a picture without alpha.
             Case{"alpha zero everywhere", rgba32(124, 3, rgba, {0x00112233, 0x00445566}), bmp::Output::Rgb32,
                  0xFF112233, 0xFF445566},
             Case{"alpha full everywhere", rgba32(124, 3, rgba, {0xFF112233, 0xFF445566}), bmp::Output::Rgb32,
                  0xFF112233, 0xFF445566},
             Case{"a zero alpha mask", rgba32(124, 3, {0xFF0000, 0xFF00, 0xFF, 0}, {0x00112233, 0x80445566}),
                  bmp::Output::Rgb32, 0xFF112233, 0xFF445566},
             // Without bit fields the fourth byte is unused, as Windows reads it.
             Case{"uncompressed v5", rgba32(124, 0, rgba, {0x80112233, 0x00445566}), bmp::Output::Rgb32, 0xFF112233,
                  0xFF445566},
             // BI_BITFIELDS after a 40-byte header has three masks only.
             Case{"bit fields after a 40-byte header", rgba32(40, 3, {0xFF0000, 0xFF00, 0xFF}, {0x80112233, 0}),
                  bmp::Output::Rgb32, 0xFF112233, 0xFF000000},
         }) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(buildBmp(c.fields));
        EXPECT_EQ(d.output, c.output);
        EXPECT_EQ(d.at(0, 0), c.first);
        EXPECT_EQ(d.at(1, 0), c.second);
    }
}

TEST(BmpDecoder, ScalesA16BitAlphaChannel)
{
    // 4-4-4-4: alpha 8 of 15 is 136.
    BmpFields s;
    s.headerSize = 124;
    s.width = 1;
    s.height = 1;
    s.bitCount = 16;
    s.compression = 3;
    s.masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
    // Alpha 8 * 255 / 15 = 136, red and blue 15 of 15 are 255, and green is 0, which gives
    // 0x88FF00FF.
    const std::uint16_t v = 8 << 12 | 15 << 8 | 0 << 4 | 15;
    s.pixelData = {std::uint8_t(v), std::uint8_t(v >> 8), 0, 0};
    const Decoded d = decode(buildBmp(s));
    EXPECT_EQ(d.output, bmp::Output::Argb32);
    EXPECT_EQ(d.at(0, 0), 136u << 24 | 0xFF00FFu);
}

TEST(BmpDecoder, RefusesAnAlphaMaskOverAColour)
{
    // 0xFF000080 shares bit 7 with the blue mask 0xFF. 0xF0F00000 shares bits 20 to 23 with red.
    EXPECT_EQ(outcome(buildBmp(rgba32(124, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000080}, {0}))), kInvalid);
    EXPECT_EQ(outcome(buildBmp(rgba32(124, 3, {0xFF0000, 0xFF00, 0xFF, 0xF0F00000u << 0}, {0}))), kInvalid);
}

TEST(BmpDecoder, FindsAnEmbeddedProfileOnlyInsideTheFile)
{
    // The profile offset counts from the start of the info header, at 14. Writing csType, offset
    // and size at 14+56, 14+112 and 14+116 sets those fields of a v5 header. The 100 trailing
    // bytes give the profile room inside the file.
    auto withProfile = [](std::uint32_t csType, std::uint32_t offset, std::uint32_t size) {
        std::vector<std::uint8_t> file = buildBmp(rgba32(124, 3, {0xFF0000, 0xFF00, 0xFF, 0}, {0x112233}));
        testing_bmp::put32(file, 14 + 56, csType);
        testing_bmp::put32(file, 14 + 112, offset);
        testing_bmp::put32(file, 14 + 116, size);
        file.resize(file.size() + 100, 0x55);
        return file;
    };
    const auto layoutOf = [](const std::vector<std::uint8_t>& file) {
        bmp::MemorySource source(file.data(), file.size());
        return bmp::ReadLayout(source);
    };
    const std::uint32_t embedded = 0x4D424544; // 'MBED'
    // The file is 14 + 124 + 4 + 100 = 242 bytes, so 60 bytes at 14 + 128 = 142 end at 202, inside
    // it.
    const std::vector<std::uint8_t> sound = withProfile(embedded, 128, 60);
    EXPECT_EQ(layoutOf(sound).profile.offset, 14u + 128u);
    EXPECT_EQ(layoutOf(sound).profile.size, 60u);
    // Beyond the end of the file, linked (a path elsewhere), or named: none.
    EXPECT_EQ(layoutOf(withProfile(embedded, 128, 1000)).profile.size, 0u);
    // An offset near 2^32 goes past the file however the sum is taken, and the test expects no
    // profile from it.
    EXPECT_EQ(layoutOf(withProfile(embedded, 0xFFFFFFF0, 60)).profile.size, 0u);
    EXPECT_EQ(layoutOf(withProfile(0x4C494E4B, 128, 60)).profile.size, 0u); // 'LINK'
    EXPECT_EQ(layoutOf(withProfile(0x73524742, 128, 60)).profile.size, 0u); // 'sRGB'
}

namespace {

// A large 24-bit picture whose every pixel tells its place, bottom-up.
std::vector<std::uint8_t> largeGradient(std::int32_t width, std::int32_t height)
{
    BmpFields s;
    s.width = width;
    s.height = height;
    // A row of 3001 pixels takes 9003 bytes, rounded up to 9004.
    const std::size_t rowBytes = (std::size_t(width) * 3 + 3) / 4 * 4;
    s.pixelData.assign(rowBytes * std::size_t(height), 0);
    for (std::int32_t fileRow = 0; fileRow < height; ++fileRow) {
        std::uint8_t* row = s.pixelData.data() + rowBytes * std::size_t(fileRow);
        for (std::int32_t x = 0; x < width; ++x) {
            // Blue is the low byte of x, green the low byte of the stored row number, and red its
            // high byte, so every pixel can be checked against its place.
            row[3 * x] = std::uint8_t(x);
            row[3 * x + 1] = std::uint8_t(fileRow);
            row[3 * x + 2] = std::uint8_t(fileRow >> 8);
        }
    }
    return buildBmp(s);
}

// Fails every read that reaches past `failAt`, in every reader it gives.
class FailingSource final : public bmp::ByteSource {
public:
    FailingSource(const std::vector<std::uint8_t>& bytes, std::uint64_t failAt) : bytes_(bytes), failAt_(failAt) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::uint8_t* bytes(std::uint64_t offset, std::size_t length) override
    {
        // The check is on the end of each read, so a read that only starts before failAt still
        // fails. Readers made by another() keep the same limit, so either thread can fail.
        if (offset + length > failAt_)
            throw std::runtime_error("read failed");
        return bytes_.data() + offset;
    }
    std::unique_ptr<bmp::ByteSource> another() override { return std::make_unique<FailingSource>(bytes_, failAt_); }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t failAt_;
};

class StopAtFirstReport final : public bmp::Progress {
public:
    // Throws at the first progress report, so a stop can be tested without a fault in the file.
    void rowsDone(std::uint32_t) override { throw std::logic_error("stopped"); }
};

} // namespace

// A large RLE picture whose data ends at once: the fill of the skipped
// pixels hears a stop, and is left out where the memory holds zeros.
TEST(BmpDecoder, AnRleFillHearsAStopAndSkipsMemoryThatIsZero)
{
    BmpFields s;
    s.width = 4000;
    s.height = 3000;
    s.bitCount = 8;
    s.compression = 1;
    s.palette = {0x000000, 0xFFFFFF};
    // (0, 1) ends the picture at once, so all 12,000,000 pixels are skipped and must be filled
    // with index 0, black.
    s.pixelData = {0, 1}; // the end of the picture at once
    const std::vector<std::uint8_t> file = buildBmp(s);
    bmp::MemorySource source(file.data(), file.size());
    const bmp::Layout layout = bmp::ReadLayout(source);
    ASSERT_EQ(layout.output, bmp::Output::Indexed8);
    ASSERT_EQ(layout.skippedIndex, 0u);
    std::vector<std::uint8_t> pixels(std::size_t(bmp::OutputBytes(layout)), 0xAB);
    StopAtFirstReport stop;
    // The stop thrown from the progress report during the fill comes out of DecodePixels.
    EXPECT_THROW(bmp::DecodePixels(layout, source, pixels.data(), &stop), std::logic_error);
    // Over memory said to be zero nothing is written; over other memory, every pixel.
    std::fill(pixels.begin(), pixels.end(), 0xAB);
    // The last argument says the buffer is already zero, so the zero fill is left out and every
    // 0xAB stays.
    bmp::DecodePixels(layout, source, pixels.data(), nullptr, true);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xAB), std::ptrdiff_t(pixels.size()));
    bmp::DecodePixels(layout, source, pixels.data());
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[pixels.size() - 1], 0);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), std::ptrdiff_t(pixels.size()));
}

// Large pictures are decoded by two threads: every row lands in its place,
// and a failure or a stop in either half ends the whole decode.
// Counts the second readers the decoder asks for.
class CountingSource final : public bmp::ByteSource {
public:
    explicit CountingSource(const std::vector<std::uint8_t>& file) : file_(file) {}
    std::uint64_t size() const override { return file_.size(); }
    const std::uint8_t* bytes(std::uint64_t offset, std::size_t) override { return file_.data() + offset; }
    // Counts the second readers asked for; each is a MemorySource over the same bytes.
    std::unique_ptr<bmp::ByteSource> another() override
    {
        ++readers;
        return std::make_unique<bmp::MemorySource>(file_.data(), file_.size());
    }
    int readers = 0;

private:
    const std::vector<std::uint8_t>& file_;
};

// The second reader holds its first read until let go (two seconds at most).
class HeldSecondSource final : public bmp::ByteSource {
public:
    // Only a reader made by another() has second_ set, so only the second thread is held.
    HeldSecondSource(const std::vector<std::uint8_t>& file, std::atomic<bool>& letGo, bool second = false)
        : file_(file), letGo_(letGo), second_(second)
    {
    }
    std::uint64_t size() const override { return file_.size(); }
    const std::uint8_t* bytes(std::uint64_t offset, std::size_t) override
    {
        hold();
        return file_.data() + offset;
    }
    void copyTo(std::uint64_t offset, std::size_t length, std::uint8_t* destination) override
    {
        hold();
        std::memcpy(destination, file_.data() + offset, length);
    }
    std::unique_ptr<bmp::ByteSource> another() override
    {
        return std::make_unique<HeldSecondSource>(file_, letGo_, true);
    }

private:
    // Waits until letGo_ is set or the deadline passes. The deadline bounds the test if the stop
    // never comes.
    void hold()
    {
        while (second_ && !letGo_ && std::chrono::steady_clock::now() < until_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // until_ is declared first, so it is set when the reader is made: two seconds from then.
    const std::chrono::steady_clock::time_point until_ = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const std::vector<std::uint8_t>& file_;
    std::atomic<bool>& letGo_;
    bool second_;
};

// Reports while the first half waits for the second: a stop is heard then.
class StopOnceTheFirstHalfIsDone final : public bmp::Progress {
public:
    StopOnceTheFirstHalfIsDone(std::uint32_t half, std::atomic<bool>& letGo) : half_(half), letGo_(letGo) {}
    void rowsDone(std::uint32_t rows) override
    {
        // The first report of the whole first half comes from its last
        // rows; a second one, with the second half not yet done, only
        // from the wait.
        if (rows < half_ || rows >= 2 * half_ || ++reportsOfTheHalf_ < 2)
            return;
        letGo_ = true;
        throw std::logic_error("stopped");
    }

private:
    std::uint32_t half_;
    std::atomic<bool>& letGo_;
    int reportsOfTheHalf_ = 0;
};

TEST(BmpDecoder, AStopIsHeardWhileTheFirstHalfWaitsForTheSecond)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: the decoder keeps to one thread";
    const std::vector<std::uint8_t> file = largeGradient(3001, 4000);
    std::atomic<bool> letGo{false};
    HeldSecondSource source(file, letGo);
    const bmp::Layout layout = bmp::ReadLayout(source);
    std::vector<std::uint32_t> pixels(std::size_t(bmp::OutputBytes(layout) / 4));
    // With 4000 rows, each half is 2000.
    StopOnceTheFirstHalfIsDone stop(2000, letGo);
    EXPECT_THROW(bmp::DecodePixels(layout, source, reinterpret_cast<std::uint8_t*>(pixels.data()), &stop),
                 std::logic_error);
}

TEST(BmpDecoder, LargePicturesDecodeAlikeOnTwoThreads)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: the decoder keeps to one thread";
    const std::int32_t width = 3001;
    // 3001 * 4000 * 3 = 36,012,000 bytes.
    const std::int32_t height = 4000; // 24-bit, 36 MB decoded: over the two-thread threshold
    const std::vector<std::uint8_t> file = largeGradient(width, height);
    CountingSource counting(file);
    Decoded d;
    d.layout = bmp::ReadLayout(counting);
    d.words.assign(std::size_t(bmp::OutputBytes(d.layout) + 3) / 4, 0);
    d.output = bmp::DecodePixels(d.layout, counting, reinterpret_cast<std::uint8_t*>(d.words.data()));
    // One reader made by another() shows that a second thread decoded part of the picture.
    ASSERT_EQ(counting.readers, 1) << "the second thread never ran";
    for (std::uint32_t y = 0; y < std::uint32_t(height); ++y) {
        // Rows are stored bottom-up, so output row y came from stored row height - 1 - y.
        const std::uint32_t fileRow = std::uint32_t(height) - 1 - y;
        // The step changes from 1 to 7 with the row, so each row checks a different set of
        // columns.
        for (std::uint32_t x = 0; x < std::uint32_t(width); x += 1 + (y % 7)) {
            const std::uint32_t expected = 0xFF000000u | (fileRow >> 8 & 0xFF) << 16 | (fileRow & 0xFF) << 8 | (x & 0xFF);
            if (d.at(x, y) != expected)
                FAIL() << "pixel " << x << ", " << y;
        }
    }

    bmp::MemorySource whole(file.data(), file.size());
    const bmp::Layout layout = bmp::ReadLayout(whole);
    std::vector<std::uint32_t> pixels(std::size_t(bmp::OutputBytes(layout) / 4));
    auto* out = reinterpret_cast<std::uint8_t*>(pixels.data());
    // One failure point lies in each half of the file, one for each thread's rows.
    for (const std::uint64_t failAt : {std::uint64_t(file.size()) / 4, std::uint64_t(file.size()) * 3 / 4}) {
        FailingSource failing(file, failAt);
        EXPECT_THROW(bmp::DecodePixels(layout, failing, out), std::runtime_error) << failAt;
    }
    StopAtFirstReport stop;
    EXPECT_THROW(bmp::DecodePixels(layout, whole, out, &stop), std::logic_error);
}

namespace {

// The threads this process runs now.
int threadsRunning()
{
    // Reads the "Threads:" line of /proc/self/status. It gives 0 if the file cannot be read or has
    // no such line.
    int count = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "Threads: %d", &count) == 1)
                break;
        std::fclose(status);
    }
    return count;
}

class ThreadsSeen final : public bmp::Progress {
public:
    // Keeps the most threads seen at any progress report during the decode.
    void rowsDone(std::uint32_t) override { most = std::max(most, threadsRunning()); }
    int most = 0;
};

} // namespace

// A large picture is decoded on a second thread only where the process may
// run on a second core (taskset, a container's share): on one, the second
// thread would only take turns with the first.
TEST(BmpDecoder, DecodesOnOneThreadWhereOneCoreIsAllowed)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // The process is pinned to the first core it may use, so the decoder sees a single usable
    // core.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    BmpFields s;
    s.width = 6000;
    // 6000 * 6000 8-bit pixels give 36,000,000 bytes of Indexed8 output.
    s.height = 6000; // 36 MB of output: past the size that takes a second thread
    s.bitCount = 8;
    s.palette = {0x000000, 0xFFFFFF};
    s.colorsUsed = 2;
    s.pixelData.assign(std::size_t(s.width) * std::size_t(s.height), 1);
    const std::vector<std::uint8_t> file = buildBmp(s);
    bmp::MemorySource source(file.data(), file.size());
    const bmp::Layout layout = bmp::ReadLayout(source);
    std::vector<std::uint32_t> words(std::size_t(bmp::OutputBytes(layout) + 3) / 4);
    ThreadsSeen seen;
    const int before = threadsRunning();
    bmp::DecodePixels(layout, source, reinterpret_cast<std::uint8_t*>(words.data()), &seen);
    // The core set is restored before the checks, so later tests run with all the cores the
    // process had.
    sched_setaffinity(0, sizeof allowed, &allowed);
    // A count above 0 shows that /proc was read; otherwise 0 == 0 would pass whatever happened.
    EXPECT_GT(before, 0);
    EXPECT_EQ(seen.most, before);
    // A byte of row 3000 holds index 1, one byte per pixel, which shows the picture was decoded on
    // the one thread.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(words.data())[layout.stride * 3000 + 17], 1);
}
