#pragma once
// Numbers as a measurement is written: an uncertainty to two significant
// digits, and a value to the same decimals. Standard library only.

#include <string>

namespace logic {

// The decimals that show `uncertainty` to two significant digits (none
// for 10 and more; at most 9).
int UncertaintyDecimals(double uncertainty);

// `value` with `decimals` fraction digits, "-" never shown for zero.
std::string FixedText(double value, int decimals);

// The uncertainty to two significant digits: 0.012, 1.2, 12, 120.
std::string UncertaintyText(double uncertainty);

// "value ± u": u to two significant digits, the value to its decimals.
// An uncertainty of 0 gives the value to `zeroDecimals` and "± 0"; one
// that is not a finite positive number, "(u unknown)".
std::string MeasuredText(double value, double uncertainty, int zeroDecimals = 5);

} // namespace logic
