#pragma once
// CRC-32 (the polynomial of zlib, PNG and Ethernet), over several pieces
// of bytes as if they were one: what a results journal line's check is.
// Eight bytes a step, as fast as the journal is read. Standard library only.

#include <cstdint>
#include <string_view>

namespace logic {

// The CRC-32 of `bytes` following pieces whose CRC-32 was `crc` (0 for none).
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

} // namespace logic
