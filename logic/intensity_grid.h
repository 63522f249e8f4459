#pragma once
// A rectangle of a picture's stored intensities, row by row, with the
// pixels that sit at the top of their stored range (saturated: the true
// light there is unknown, so fits leave them out). Pixel (i, j) has its
// centre at (i, j). Standard library only.

#include "logic/large_pages.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace logic {

struct IntensityGrid {
    using Values = std::vector<float, LargePageAllocator<float>>;
    using Flags = std::vector<std::uint8_t, LargePageAllocator<std::uint8_t>>;

    int width = 0;
    int height = 0;
    // Resizing either leaves the new elements unset: set every one.
    Values values;                       // width * height (8- and 16-bit levels exactly)
    Flags saturated;                     // width * height, or empty when none is
    double levelStep = 1;                // the smallest step between stored levels
    // The colour channel the values are of, where one carries the light
    // and the others mostly noise (a red laser): "red", "green", "blue";
    // empty: the grey levels, or the luminance of the colours.
    std::string channel;

    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
    double at(int x, int y) const { return values[index(x, y)]; }
    bool saturatedAt(std::size_t i) const { return !saturated.empty() && saturated[i] != 0; }
};

} // namespace logic
