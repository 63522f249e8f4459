#pragma once
// A synthetic photo of a 2-D mesh's diffraction pattern for the pattern
// benchmarks: some 200 spots of Gaussian width 3 px, `spacing` px apart, a
// saturated zero order, noise of 2 grey levels, 8-bit levels.

#include "logic/intensity_grid.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

inline logic::IntensityGrid meshPhoto(int width, int height, double spacing, unsigned seed = 3)
{
    logic::IntensityGrid grid;
    grid.width = width;
    grid.height = height;
    std::vector<double> light(std::size_t(width) * height, 20.0);
    const double cx = width / 2.0 + 0.3, cy = height / 2.0 - 0.2;
    for (int m = -7; m <= 7; ++m)
        for (int n = -7; n <= 7; ++n) {
            const double sx = cx + m * spacing + 0.01 * m * m, sy = cy + n * spacing - 0.01 * n * n;
            if (sx < 10 || sy < 10 || sx > width - 11 || sy > height - 11)
                continue;
            const double amplitude = m == 0 && n == 0 ? 5000 : 600 / (1 + 0.2 * (m * m + n * n));
            for (int y = int(sy) - 15; y <= int(sy) + 15; ++y)
                for (int x = int(sx) - 15; x <= int(sx) + 15; ++x)
                    light[std::size_t(y) * width + x] +=
                        amplitude * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * 3.0 * 3.0));
        }
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 2);
    grid.values.resize(light.size());
    grid.saturated.resize(light.size());
    for (std::size_t i = 0; i < light.size(); ++i) {
        const double v = std::clamp(std::round(light[i] + noise(random)), 0.0, 255.0);
        grid.values[i] = v;
        grid.saturated[i] = v >= 255 ? 1 : 0;
    }
    return grid;
}
