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

// The uncertainty to two significant digits: 0.012, 1.2, 12, 123 (a whole
// number keeps all of its digits).
std::string UncertaintyText(double uncertainty);

// A value with its standard uncertainty, "5.7527 ± 0.0012": the value to the
// decimals that show the uncertainty to two significant digits, the one text
// of every measured value. An exact value (an uncertainty of 0) keeps its
// shortest exact text, "632.8 ± 0"; an uncertainty that is not a finite
// number of zero or more gives the value and "(u unknown)", never "± 0".
std::string MeasuredText(double value, double uncertainty);

} // namespace logic
