#pragma once
// The summary of a set of measured values: how many, their mean, sample
// standard deviation, the standard error of the mean, least and greatest.
// Sums are compensated so that many nearly equal values keep their digits.
// Standard library only.

#include <cstddef>
#include <vector>

namespace logic {

struct ValueSummary {
    std::size_t count = 0;
    double mean = 0;
    double deviation = 0;     // sample standard deviation (n - 1); 0 for one value
    double meanError = 0;     // deviation / sqrt(n)
    double least = 0, greatest = 0;
};

// Nothing is summarised of no values: count 0.
ValueSummary Summarise(const std::vector<double>& values);

} // namespace logic
