#include "logic/spacing.h"

#include "logic/measurement_error.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace logic {

namespace {

// The constants in the widths they are defined in. The reciprocal of 284 is
// the nearest 80-bit extended value and is multiplied in, never divided out.
constexpr float kScaleMultiplier = 11.0f;
constexpr long double kScaleReciprocal = 1.0L / 284.0L;
constexpr float kNumerator = 100.0f;
constexpr double kFactor = 0.6328;

// One axis: the absolute pixel difference, scaled to length units.
// The difference is formed in 64 bits so that coordinates near the ends of
// the 32-bit range give the true distance instead of a wrapped one.
double scaledDifference(std::int32_t a, std::int32_t b)
{
    const double d = std::fabs(static_cast<double>(std::int64_t{a} - std::int64_t{b}));
    return static_cast<double>((static_cast<long double>(d) * kScaleMultiplier) * kScaleReciprocal);
}

} // namespace

double ComputeSpacing(std::int32_t x1, std::int32_t x2, std::int32_t y1, std::int32_t y2)
{
    const double sx = scaledDifference(x1, x2);
    const double sy = scaledDifference(y1, y2);
    const double h = std::hypot(sx, sy);
    if (h == 0.0)
        throw MeasurementError("Floating point division by zero");
    // Divided first, then multiplied, in extended precision; stored as double.
    return static_cast<double>((static_cast<long double>(kNumerator) / h) * kFactor);
}

SpacingResult FormatSpacing(double g)
{
    // std::to_chars is correctly rounded (ties to even on the exact binary
    // value) and never consults the locale.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, g, std::chars_format::fixed, 5);
    if (result.ec != std::errc{})
        throw std::logic_error("spacing value cannot be formatted");
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t point = text.find('.');
    return {std::string(text.substr(0, point)), std::string(text.substr(point + 1))};
}

} // namespace logic
