#pragma once
// Memory for a picture's pixels: anonymous pages that the kernel may back
// with huge pages, which makes filling a large picture many times faster
// than with 4 KiB pages.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

// Returns nullptr if the memory cannot be had (more than the process can
// still take, see AvailableMemory). Free with freePixelMemory(pointer, bytes).
std::uint32_t* allocatePixelMemory(std::uint64_t bytes);
void freePixelMemory(void* pointer, std::uint64_t bytes);

// Whether `bytes` fit in the room left (AvailableMemory; nothing: it could
// not be read, and half the machine's memory is the bound). No room left
// fits nothing.
bool FitsInMemory(std::uint64_t bytes, const std::optional<std::uint64_t>& room);

} // namespace platform
