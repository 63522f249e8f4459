#pragma once
// Conversion between point coordinates and the decimal texts of the point
// fields.

#include <cstdint>
#include <string>
#include <string_view>

namespace logic {

// Reads a 32-bit signed decimal integer: leading blanks are skipped, then an
// optional "+" or "-", then decimal digits up to the end of the text.
// Anything else (other characters, trailing blanks, no digits, a value out of
// the 32-bit range) throws MeasurementError
// "'<text>' is not a valid integer value".
std::int32_t ParseInteger(std::string_view text);

// Plain decimal text: an optional "-" and digits, no leading zeros or blanks.
std::string IntegerText(std::int32_t value);

} // namespace logic
