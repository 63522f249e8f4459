#pragma once
// A rectangle of a picture's stored intensities, row by row, with the
// pixels that sit at the top of their stored range (saturated: the true
// light there is unknown, so fits leave them out). Pixel (i, j) has its
// centre at (i, j). Standard library only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace logic {

struct IntensityGrid {
    int width = 0;
    int height = 0;
    std::vector<double> values;          // width * height
    std::vector<std::uint8_t> saturated; // width * height, or empty when none is
    double levelStep = 1;                // the smallest step between stored levels

    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }
    double at(int x, int y) const { return values[index(x, y)]; }
    bool saturatedAt(std::size_t i) const { return !saturated.empty() && saturated[i] != 0; }
};

} // namespace logic
