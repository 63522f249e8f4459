#include "result_summary.h"

#include <algorithm>
#include <cmath>

namespace logic {

namespace {

// Neumaier's compensated sum.
class Sum {
public:
    void Add(double value)
    {
        const double total = total_ + value;
        compensation_ += std::fabs(total_) >= std::fabs(value) ? (total_ - total) + value : (value - total) + total_;
        total_ = total;
    }
    double Value() const { return total_ + compensation_; }

private:
    double total_ = 0, compensation_ = 0;
};

} // namespace

ValueSummary Summarise(const std::vector<double>& values)
{
    ValueSummary summary;
    summary.count = values.size();
    if (values.empty())
        return summary;
    Sum sum;
    for (const double v : values)
        sum.Add(v);
    const double n = double(values.size());
    summary.mean = sum.Value() / n;
    // About the mean: the second pass keeps the spread of close values.
    Sum squares, deviations;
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

} // namespace logic
