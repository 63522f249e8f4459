/*
 * Computes the CRC-32 of a byte string, continuing from an earlier result, with tables built at
 * compile time: eight bytes at a time through eight tables, then single bytes for the rest.
 */
#include "logic/crc32.h"

#include <array>
#include <bit>
#include <cstring>

namespace logic {

namespace {

// The eight bytes are read as two native 32-bit words, and the table indices below assume the
// first byte is the low one.
static_assert(std::endian::native == std::endian::little, "the eight-byte step reads words little-endian");

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// tables[k][b]: the CRC of byte b followed by k zero bytes (slicing by 8).
constexpr Tables makeTables()
{
    Tables tables{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
        tables[0][b] = crc;
    }
    // Each further table advances a previous table's result by one more zero byte, so tables[k]
    // carries a byte's effect k bytes onward.
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t b = 0; b < 256; ++b)
            tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFF];
    return tables;
}

constexpr Tables kTables = makeTables();

} // namespace

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc)
{
    // Inverting on entry and exit lets results chain: Crc32("b", Crc32("a")) equals Crc32("ab"),
    // and crc 0 starts a fresh checksum.
    crc = ~crc;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint32_t low = 0, high = 0;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        // The running CRC is folded into the first four bytes; the first byte lies furthest from
        // the step's end and needs the most zero-byte advances, hence tables[7].
        low ^= crc;
        crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
              kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
              kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    }
    for (; n > 0; ++p, --n)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFF];
    return ~crc;
}

} // namespace logic
