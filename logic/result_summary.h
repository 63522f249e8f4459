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

// Neumaier's compensated sum.
class CompensatedSum {
public:
    void Add(double value);
    double Value() const { return total_ + compensation_; }

private:
    double total_ = 0, compensation_ = 0;
};

// A summary kept as values come and go, for a table too large to be
// summarised again at each change: compensated sums of the values and
// their squares about the first value, so that many nearly equal values
// keep their digits. The least and greatest cannot be known again once
// one of them goes: Remove says so, and the summary is then to be made
// anew from every value.
class RunningSummary {
public:
    void Add(double value);
    // False when `value` was the least or the greatest.
    bool Remove(double value);
    // Takes in every value `other` has.
    void Merge(const RunningSummary& other);
    std::size_t Count() const { return count_; }
    ValueSummary Summary() const;

private:
    std::size_t count_ = 0;
    double shift_ = 0;
    CompensatedSum sum_, squares_; // of value - shift_
    double least_ = 0, greatest_ = 0;
};

} // namespace logic
