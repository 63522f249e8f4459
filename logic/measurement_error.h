#pragma once
// The error the measurement logic raises; its message is shown to the user
// as it stands (the error box adds the final period).

#include <stdexcept>

namespace logic {

class MeasurementError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace logic
