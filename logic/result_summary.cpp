/*
 * Summarises measured values in two ways. Summarise reads a whole vector in two compensated
 * passes. RunningSummary keeps compensated sums of values and their squares about its first value
 * as values are added, removed or merged, and makes a summary from them on demand.
 */
#include "logic/result_summary.h"

#include <algorithm>
#include <cmath>

namespace logic {

// Neumaier's step takes the rounding lost in the addition from the larger operand and keeps it
// apart until Value(). Example: adding 1 to a total of 1e16 leaves the total at 1e16, and the
// compensation takes the 1.
void CompensatedSum::Add(double value)
{
    const double total = total_ + value;
    compensation_ += std::fabs(total_) >= std::fabs(value) ? (total_ - total) + value : (value - total) + total_;
    total_ = total;
}

ValueSummary Summarise(const std::vector<double>& values)
{
    ValueSummary summary;
    summary.count = values.size();
    if (values.empty())
        return summary;
    CompensatedSum sum;
    for (const double v : values)
        sum.Add(v);
    const double n = double(values.size());
    summary.mean = sum.Value() / n;
    // About the mean: the second pass keeps the spread of close values.
    CompensatedSum squares, deviations;
    for (const double v : values) {
        squares.Add((v - summary.mean) * (v - summary.mean));
        deviations.Add(v - summary.mean);
    }
    if (values.size() > 1) {
        // The corrected two-pass form takes away what the mean's rounding left.
        const double variance = (squares.Value() - deviations.Value() * deviations.Value() / n) / (n - 1);
        summary.deviation = std::sqrt(std::max(0.0, variance));
        summary.meanError = summary.deviation / std::sqrt(n);
    }
    const auto [least, greatest] = std::minmax_element(values.begin(), values.end());
    summary.least = *least;
    summary.greatest = *greatest;
    return summary;
}

void RunningSummary::Add(double value)
{
    // The first value after emptiness clears the state and becomes the shift, so the sums hold
    // small differences.
    if (count_ == 0) {
        *this = {};
        shift_ = least_ = greatest_ = value;
    }
    ++count_;
    sum_.Add(value - shift_);
    squares_.Add((value - shift_) * (value - shift_));
    least_ = std::min(least_, value);
    greatest_ = std::max(greatest_, value);
}

bool RunningSummary::Remove(double value)
{
    if (count_ == 0)
        return false;
    // Removing the last value clears everything, so the next Add picks a fresh shift.
    if (--count_ == 0) {
        *this = {};
        return true;
    }
    sum_.Add(-(value - shift_));
    squares_.Add(-(value - shift_) * (value - shift_));
    // Any value equal to an extreme answers false, even when another copy of it remains.
    return value != least_ && value != greatest_;
}

void RunningSummary::Merge(const RunningSummary& other)
{
    if (other.count_ == 0)
        return;
    if (count_ == 0) {
        *this = other;
        return;
    }
    // The other's sums about this shift: d = its shift - ours.
    const double d = other.shift_ - shift_, n = double(other.count_), s = other.sum_.Value();
    sum_.Add(s);
    sum_.Add(n * d);
    squares_.Add(other.squares_.Value());
    squares_.Add(2 * d * s);
    squares_.Add(n * d * d);
    count_ += other.count_;
    least_ = std::min(least_, other.least_);
    greatest_ = std::max(greatest_, other.greatest_);
}

ValueSummary RunningSummary::Summary() const
{
    ValueSummary summary;
    summary.count = count_;
    if (count_ == 0)
        return summary;
    const double n = double(count_);
    const double offset = sum_.Value() / n;
    summary.mean = shift_ + offset;
    if (count_ > 1) {
        // Squares minus offset times sum gives the squared deviations about the mean, independent
        // of the shift.
        const double variance = (squares_.Value() - offset * sum_.Value()) / (n - 1);
        summary.deviation = std::sqrt(std::max(0.0, variance));
        summary.meanError = summary.deviation / std::sqrt(n);
    }
    summary.least = least_;
    summary.greatest = greatest_;
    return summary;
}

} // namespace logic
