#pragma once
// Builds small Windows bitmap files byte by byte, so that each test shows
// exactly the fault it is about.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_bmp {

struct BmpFields {
    std::int32_t width = 2;
    std::int32_t height = 2;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 40;
    std::uint32_t colorsUsed = 0;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB entries
    std::vector<std::uint32_t> masks;    // written after a 40-byte header, or inside a longer one
    std::vector<std::uint8_t> pixelData; // as stored in the file
    std::int64_t dataOffset = -1;        // -1: right after header, masks and palette
};

inline void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
}

inline void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    put16(out, at, v & 0xFFFF);
    put16(out, at + 2, v >> 16);
}

inline std::vector<std::uint8_t> buildBmp(const BmpFields& s)
{
    const bool core = s.headerSize == 12;
    std::vector<std::uint8_t> out(14 + s.headerSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 14, s.headerSize);
    if (core) {
        put16(out, 18, std::uint32_t(s.width));
        put16(out, 20, std::uint32_t(s.height));
        put16(out, 22, 1);
        put16(out, 24, s.bitCount);
    } else {
        put32(out, 18, std::uint32_t(s.width));
        put32(out, 22, std::uint32_t(s.height));
        put16(out, 26, 1);
        put16(out, 28, s.bitCount);
        if (s.headerSize >= 20)
            put32(out, 30, s.compression);
        if (s.headerSize >= 36)
            put32(out, 46, s.colorsUsed);
    }
    for (std::size_t i = 0; i < s.masks.size(); ++i) {
        if (s.headerSize > 40) {
            put32(out, 14 + 40 + 4 * i, s.masks[i]);
        } else {
            out.resize(out.size() + 4);
            put32(out, out.size() - 4, s.masks[i]);
        }
    }
    for (const std::uint32_t entry : s.palette) {
        out.push_back(std::uint8_t(entry));
        out.push_back(std::uint8_t(entry >> 8));
        out.push_back(std::uint8_t(entry >> 16));
        if (!core)
            out.push_back(0);
    }
    const std::uint32_t offset = s.dataOffset >= 0 ? std::uint32_t(s.dataOffset) : std::uint32_t(out.size());
    if (out.size() < offset)
        out.resize(offset, 0);
    out.resize(offset);
    out.insert(out.end(), s.pixelData.begin(), s.pixelData.end());
    put32(out, 2, std::uint32_t(out.size()));
    put32(out, 10, offset);
    return out;
}

// A version 5 bitmap with a colour space and, after the pixels, profile
// bytes (an embedded profile, or a linked profile's path).
inline constexpr std::uint32_t kProfileEmbedded = 0x4D424544; // 'MBED'
inline std::vector<std::uint8_t> withColourSpace(BmpFields s, std::uint32_t csType, const std::string& profile)
{
    s.headerSize = 124;
    std::vector<std::uint8_t> file = buildBmp(s);
    const std::size_t profileAt = file.size();
    file.insert(file.end(), profile.begin(), profile.end());
    put32(file, 2, std::uint32_t(file.size()));
    put32(file, 14 + 56, csType);
    put32(file, 14 + 112, std::uint32_t(profileAt - 14));
    put32(file, 14 + 116, std::uint32_t(profile.size()));
    return file;
}

} // namespace testing_bmp
