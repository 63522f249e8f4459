#pragma once
// One frame of a live camera, copied out of the driver's buffer: grey
// levels row by row, one byte a pixel for 8-bit data, two (native order)
// for 10- to 16-bit data.

#include <chrono>
#include <cstdint>
#include <vector>

namespace camera {

struct CameraFrame {
    std::uint64_t sequence = 0; // counted from 1 as frames arrive
    std::chrono::steady_clock::time_point arrived;
    std::chrono::system_clock::time_point taken; // the wall clock at arrival
    int width = 0, height = 0;
    int bits = 8;               // significant bits a sample: 8, 10, 12, 14 or 16
    std::vector<std::uint8_t> bytes;

    int BytesPerPixel() const { return bits > 8 ? 2 : 1; }
    std::uint16_t At(std::size_t i) const
    {
        if (bits <= 8)
            return bytes[i];
        std::uint16_t v;
        __builtin_memcpy(&v, bytes.data() + 2 * i, 2);
        return v;
    }
};

} // namespace camera
