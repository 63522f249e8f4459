#pragma once
// The error the picture loader raises; its message is the one the user reads.

#include <stdexcept>

namespace platform {

class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace platform
