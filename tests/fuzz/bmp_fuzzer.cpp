// libFuzzer target over the BMP decoder. Besides crashes and sanitizer
// reports it traps on a picture with an undefined pixel: each input is
// decoded twice, over memory filled with different bytes, and every pixel
// must come out the same; palette indices must lie inside the colour table.
// The second decode reads a file (a memory file, by pread, rows read
// straight into place as the program's file source does), and the build
// lowers the size from which two threads decode, so that small inputs
// take that path too.

#include "bmp/bmp_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 18;

// The bytes of one row that hold pixels (1-bit rows end in a partial byte
// whose spare bits the decoder clears).
std::size_t pixelBytes(const bmp::Layout& layout)
{
    switch (layout.output) {
    case bmp::Output::Mono:
        return (std::size_t(layout.width) + 7) / 8;
    case bmp::Output::Indexed8:
        return layout.width;
    case bmp::Output::Bgr24:
        return std::size_t(layout.width) * 3;
    default:
        return std::size_t(layout.width) * 4;
    }
}

void trapOnUnwrittenOrOutOfTable(const bmp::Layout& layout, const std::uint8_t* a, const std::uint8_t* b)
{
    const std::size_t bytes = pixelBytes(layout);
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        const std::uint8_t* rowA = a + std::size_t(y) * layout.stride;
        if (std::memcmp(rowA, b + std::size_t(y) * layout.stride, bytes) != 0)
            __builtin_trap();
        if (layout.output == bmp::Output::Indexed8) {
            for (std::size_t x = 0; x < bytes; ++x)
                if (rowA[x] >= layout.colourCount)
                    __builtin_trap();
        }
    }
}

// The input as a file, read with pread: each copy lands where it is asked
// to, and a second reader shares the file.
class FileBytes final : public bmp::ByteSource {
public:
    FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    const std::uint8_t* bytes(std::uint64_t offset, std::size_t length) override
    {
        buffer_.resize(length);
        copyTo(offset, length, buffer_.data());
        return buffer_.data();
    }
    void copyTo(std::uint64_t offset, std::size_t length, std::uint8_t* destination) override
    {
        std::size_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(fd_, destination + done, length - done, off_t(offset + done));
            if (n <= 0)
                __builtin_trap(); // the decoder asked for bytes beyond the file
            done += std::size_t(n);
        }
    }
    std::unique_ptr<bmp::ByteSource> another() override { return std::make_unique<FileBytes>(fd_, size_); }

private:
    int fd_;
    std::uint64_t size_;
    std::vector<std::uint8_t> buffer_;
};

int inputFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = ::memfd_create("bmp_fuzzer_input", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        __builtin_trap();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    bmp::MemorySource source(data, size);
    try {
        bmp::Layout layout = bmp::ReadLayout(source);
        // As the loader does, so that 24-bit pixels widened for a colour
        // profile are decoded too.
        if (layout.profile.size != 0)
            bmp::WidenTo32Bits(layout);
        const std::uint64_t pixels = std::uint64_t{layout.width} * layout.height;
        // The decoder allocates nothing itself and runs the same code for
        // every size: claims above a quarter of a million pixels only cost
        // time filling the fuzzer's buffers (the header checks above still
        // see them), so they are not decoded.
        if (pixels > kMaxPixels)
            return 0;
        static std::vector<std::uint32_t> first(kMaxPixels);
        static std::vector<std::uint32_t> second(kMaxPixels);
        const std::size_t bytes = std::size_t(bmp::OutputBytes(layout));
        auto* a = reinterpret_cast<std::uint8_t*>(first.data());
        auto* b = reinterpret_cast<std::uint8_t*>(second.data());
        std::memset(a, 0x00, bytes);
        std::memset(b, 0xA5, bytes);
        const bmp::Output outputA = bmp::DecodePixels(layout, source, a);
        FileBytes file(inputFile(data, size), size);
        const bmp::Output outputB = bmp::DecodePixels(layout, file, b);
        if (outputA != outputB)
            __builtin_trap();
        trapOnUnwrittenOrOutOfTable(layout, a, b);
    } catch (const bmp::BmpError&) {
    }
    return 0;
}
