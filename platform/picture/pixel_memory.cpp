#include "picture/pixel_memory.h"

#include "picture/available_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {

// Whole pages: the kernel backs the 2 MiB-aligned parts of the mapping with
// huge pages and the ends with small ones, so no more is resident than the
// picture needs.
std::uint64_t roundedSize(std::uint64_t bytes)
{
    const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Where no memory facts can be read: half of the machine's memory.
std::uint64_t halfThePhysicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) / 2 : 0;
}

struct PixelBlock {
    void* pixels;
    std::uint64_t bytes;
};

void releasePixelBlock(void* info)
{
    auto* block = static_cast<PixelBlock*>(info);
    freePixelMemory(block->pixels, block->bytes);
    delete block;
}

} // namespace

bool FitsInMemory(std::uint64_t bytes, const std::optional<std::uint64_t>& room)
{
    if (room)
        return roundedSize(bytes) <= *room;
    const std::uint64_t half = halfThePhysicalMemory();
    return half == 0 || roundedSize(bytes) <= half;
}

std::uint32_t* allocatePixelMemory(std::uint64_t bytes)
{
    // Memory the process cannot be given would only be had by
    // overcommitting, and filling it would then bring the machine down.
    const std::uint64_t size = roundedSize(bytes);
    if (bytes == 0 || !FitsInMemory(bytes, AvailableMemory()))
        return nullptr;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    ::madvise(memory, size, MADV_HUGEPAGE);
    return static_cast<std::uint32_t*>(memory);
}

void freePixelMemory(void* pointer, std::uint64_t bytes)
{
    if (pointer != nullptr)
        ::munmap(pointer, roundedSize(bytes));
}

std::uint64_t PictureImageBytes(std::uint32_t width, std::uint32_t height, QImage::Format format)
{
    const std::uint64_t bitsPerPixel = std::uint64_t(QImage::toPixelFormat(format).bitsPerPixel());
    return (std::uint64_t(width) * bitsPerPixel + 31) / 32 * 4 * height;
}

QImage NewPictureImage(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return {};
    const std::uint64_t bytes = PictureImageBytes(std::uint32_t(width), std::uint32_t(height), format);
    std::uint32_t* pixels = allocatePixelMemory(bytes);
    if (pixels == nullptr)
        return {};
    return ImageOverPixelMemory(pixels, bytes, width, height, qsizetype(bytes / std::uint64_t(height)), format);
}

QImage ImageOverPixelMemory(void* pixels, std::uint64_t bytes, int width, int height, qsizetype stride,
                            QImage::Format format)
{
    return QImage(static_cast<uchar*>(pixels), width, height, stride, format, releasePixelBlock,
                  new PixelBlock{pixels, bytes});
}

} // namespace platform
