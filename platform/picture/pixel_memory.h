#pragma once
// Memory for a picture's pixels: anonymous pages that the kernel may back
// with huge pages, which makes filling a large picture many times faster
// than with 4 KiB pages.

#include <QImage>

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

// An image over memory from allocatePixelMemory, which it frees itself.
QImage ImageOverPixelMemory(void* pixels, std::uint64_t bytes, int width, int height, qsizetype stride,
                            QImage::Format format);

// At most this many pixels a side, for every picture type.
inline constexpr std::uint32_t kMaxPictureSide = 65535;

// Bytes of a picture of `format` and this size, rows 4-byte aligned.
std::uint64_t PictureImageBytes(std::uint32_t width, std::uint32_t height, QImage::Format format);

// A picture of `format` over such memory (rows 4-byte aligned, the image
// frees it), zero-filled; a null image when the memory cannot be had.
QImage NewPictureImage(int width, int height, QImage::Format format);

} // namespace platform
