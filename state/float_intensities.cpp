#include "state/float_intensities.h"

#include "picture/float_samples.h"

#include <algorithm>
#include <cmath>
#include <limits>

logic::IntensityGrid FloatIntensitiesOf(const QImage& picture, QRect area, const std::atomic<bool>* cancelled)
{
    area &= picture.rect();
    logic::IntensityGrid grid;
    grid.width = area.width();
    grid.height = area.height();
    const std::size_t count = std::size_t(grid.width) * std::size_t(grid.height);
    grid.values.resize(count);
    grid.saturated.resize(count);
    const std::optional<double> saturation = platform::FloatSaturation(picture);
    const double top = saturation.value_or(std::numeric_limits<double>::infinity());
    float lowest = std::numeric_limits<float>::infinity();
    for (int y = 0; y < grid.height; ++y) {
        if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) {
            // The grid's resize leaves values unset: what is not converted
            // is no light.
            std::fill(grid.values.begin(), grid.values.end(), 0.0f);
            std::fill(grid.saturated.begin(), grid.saturated.end(), std::uint8_t{0});
            return grid;
        }
        const float* row = platform::FloatRow(picture, area.top() + y) + area.left();
        const std::size_t at = std::size_t(y) * std::size_t(grid.width);
        for (int x = 0; x < grid.width; ++x) {
            const float v = row[x];
            const bool missing = !std::isfinite(v);
            if (!missing)
                lowest = std::min(lowest, v);
            grid.values[at + std::size_t(x)] = v;
            grid.saturated[at + std::size_t(x)] = missing || v >= top ? 1 : 0;
        }
    }
    // Missing pixels hold a finite value, so that no sum a fit makes over
    // the grid turns NaN.
    const float fill = std::isfinite(lowest) ? lowest : 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(grid.values[i]))
            grid.values[i] = fill;
    // Float samples have no step between stored levels: the smallest one
    // of float32 at the values' scale stands for it.
    grid.levelStep = std::isfinite(lowest) ? std::max(1e-6, double(std::abs(lowest)) * 1e-7) : 1e-6;
    return grid;
}
