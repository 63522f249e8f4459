#pragma once
// Errors of the bitmap decoder. The message is the one the user reads.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace bmp {

class BmpError : public std::runtime_error {
public:
    enum class Kind { Invalid, TooLarge };

    BmpError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// "Bitmap image is not valid": damaged or unsupported data.
[[noreturn]] void throwInvalid();

// A picture whose pixels cannot be held; names its size.
[[noreturn]] void throwTooLarge(std::int64_t width, std::int64_t height);

} // namespace bmp
