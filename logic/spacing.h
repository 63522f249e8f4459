#pragma once
// The spacing that a pixel distance on the picture stands for:
//   g = 100 * 0.6328 / ((11 / 284) * distance in pixels)
// and its display as an integer part and five fraction digits.

#include <cstdint>
#include <string>

namespace logic {

// The set-up the formula stands for, as the exact geometry takes it: the
// wavelength (micrometre) and the screen distance in pixels, 100 length
// units at 11 units per 284 pixels.
inline constexpr double kDefaultWavelength = 0.6328;
inline constexpr double kDefaultScreenDistance = 100.0 * 284.0 / 11.0;
// The unit every spacing is given in.
inline constexpr const char* kSpacingUnit = "micrometer";

struct SpacingResult {
    std::string integerPart; // decimal digits, no sign, no leading zeros
    std::string fraction;    // exactly five decimal digits
};

// The spacing between (x1, y1) and (x2, y2). Throws MeasurementError
// "Floating point division by zero" when the two points coincide.
double ComputeSpacing(std::int32_t x1, std::int32_t x2, std::int32_t y1, std::int32_t y2);

// Rounds g to five decimal places (to nearest, exact ties to even, decided on
// the exact binary value of g) and splits it at the decimal point.
// Independent of the process locale.
SpacingResult FormatSpacing(double g);

} // namespace logic
