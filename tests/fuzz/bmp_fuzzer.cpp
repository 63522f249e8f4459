// libFuzzer target over the BMP decoder. Besides crashes and sanitizer
// reports it traps on a picture with an undefined pixel: every pixel the
// decoder produces is opaque, so anything else was never written.

#include "bmp_decoder.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    bmp::MemorySource source(data, size);
    try {
        const bmp::Layout layout = bmp::ReadLayout(source);
        const std::uint64_t pixels = std::uint64_t{layout.width} * layout.height;
        // The decoder allocates nothing itself; keep the fuzzer's own
        // buffer within reason.
        if (pixels > (std::uint64_t{1} << 24))
            return 0;
        std::vector<std::uint32_t> picture(pixels, 0x00C0FFEEu);
        bmp::DecodePixels(layout, source, picture.data());
        for (const std::uint32_t pixel : picture) {
            if (pixel >> 24 != 0xFF)
                __builtin_trap();
        }
    } catch (const bmp::BmpError&) {
    }
    return 0;
}
