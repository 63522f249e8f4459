// libFuzzer target over the BMP decoder. Besides crashes and sanitizer
// reports it traps on a picture with an undefined pixel: every pixel the
// decoder produces is opaque, so anything else was never written.

#include "bmp_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 18;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    bmp::MemorySource source(data, size);
    try {
        const bmp::Layout layout = bmp::ReadLayout(source);
        const std::uint64_t pixels = std::uint64_t{layout.width} * layout.height;
        // The decoder allocates nothing itself and runs the same code for
        // every size: claims above a quarter of a million pixels only cost
        // time filling the fuzzer's buffer (the header checks above still
        // see them), so they are not decoded.
        if (pixels > kMaxPixels)
            return 0;
        static std::vector<std::uint32_t> picture(kMaxPixels);
        std::fill(picture.begin(), picture.begin() + std::ptrdiff_t(pixels), 0x00C0FFEEu);
        bmp::DecodePixels(layout, source, picture.data());
        for (std::uint64_t i = 0; i < pixels; ++i) {
            if (picture[i] >> 24 != 0xFF)
                __builtin_trap();
        }
    } catch (const bmp::BmpError&) {
    }
    return 0;
}
