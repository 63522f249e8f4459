/*
 * Keeps a running mean and sum of squared deviations of frame spacings, updated in one pass;
 * Result turns them into a standard error and adds the set-up's common share once, in quadrature.
 */
#include "logic/live_average.h"

#include <cmath>

namespace logic {

void RunningAverage::Add(double spacing)
{
    ++n_;
    const double delta = spacing - mean_;
    mean_ += delta / double(n_);
    // Multiplying the old-mean delta by the new-mean residual keeps the sum exact: adding 1 then 3
    // gives mean 2, squares 2, deviation 1.41.
    squares_ += delta * (spacing - mean_);
}

void RunningAverage::Clear()
{
    n_ = 0;
    mean_ = squares_ = 0;
}

AverageResult RunningAverage::Result() const
{
    AverageResult r;
    r.frames = n_;
    r.mean = mean_;
    // With one frame there is no scatter, so deviation and standard error stay 0.
    if (n_ >= 2) {
        r.deviation = std::sqrt(squares_ / double(n_ - 1));
        r.standardError = r.deviation / std::sqrt(double(n_));
    }
    r.common = WithSetupUncertainty(mean_, 0, setUp_);
    r.total = std::hypot(r.standardError, r.common);
    return r;
}

} // namespace logic
