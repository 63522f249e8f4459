#pragma once
// Errors of the bitmap decoder. The message is the one the user reads.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace bmp {

class BmpError : public std::runtime_error {
public:
    enum class Kind { Invalid, TooLarge };

    BmpError(Kind kind, const std::string& message, const std::string& reason = {})
        : std::runtime_error(message), kind_(kind), reason_(reason)
    {
    }
    Kind kind() const { return kind_; }
    // What is wrong with the file, for the user ("the pixel data is cut
    // short (row 17 of 240)"); empty for TooLarge.
    const std::string& reason() const { return reason_; }

private:
    Kind kind_;
    std::string reason_;
};

// "Bitmap image is not valid": damaged or unsupported data, for `reason`.
[[noreturn]] void throwInvalid(const std::string& reason);

// A picture whose pixels cannot be held; names its size.
[[noreturn]] void throwTooLarge(std::int64_t width, std::int64_t height);

} // namespace bmp
