#pragma once
// The running mean of a live pattern's spacing over the frames measured
// since Average was pressed. Its standard error comes from the
// frame-to-frame scatter; the set-up's terms (lambda and L), common to
// every frame and not lessened by averaging, are kept apart and added once.
// Standard library only.

#include "logic/calibration.h"

#include <cstdint>

namespace logic {

struct AverageResult {
    std::int64_t frames = 0;
    double mean = 0;
    double deviation = 0;     // of one frame's spacing about the mean (n - 1)
    double standardError = 0; // deviation / sqrt(n); 0 until two frames
    double common = 0;        // the set-up's share: mean times its relative uncertainty
    double total = 0;         // both, in quadrature
};

class RunningAverage {
public:
    explicit RunningAverage(Calibration setUp) : setUp_(std::move(setUp)) {}

    // One frame's spacing, as measured (its uncertainty from the spots
    // alone does not enter: the scatter shows it).
    void Add(double spacing);
    void Clear();
    AverageResult Result() const;

private:
    Calibration setUp_;
    std::int64_t n_ = 0;
    double mean_ = 0, squares_ = 0; // Welford's sums
};

} // namespace logic
