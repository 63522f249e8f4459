/*
 * ParseInteger accepts only the strict decimal form described in the header and throws
 * MeasurementError on anything else. IntegerText writes the canonical form with std::to_chars.
 */
#include "logic/integer_text.h"

#include "logic/measurement_error.h"

#include <charconv>
#include <cstdint>

namespace logic {

namespace {

[[noreturn]] void throwNotAnInteger(std::string_view text)
{
    throw MeasurementError("'" + std::string(text) + "' is not a valid integer value");
}

} // namespace

std::int32_t ParseInteger(std::string_view text)
{
    // Only spaces are skipped, not tabs. Empty or all-blank text throws.
    std::size_t pos = text.find_first_not_of(' ');
    if (pos == std::string_view::npos)
        throwNotAnInteger(text);

    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }
    // A sign with no digits after it throws.
    if (pos == text.size())
        throwNotAnInteger(text);

    // Accumulate the magnitude in 64 bits; stop as soon as it exceeds what
    // any 32-bit value needs, so long digit strings cannot overflow.
    constexpr std::int64_t limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            throwNotAnInteger(text);
        magnitude = magnitude * 10 + (c - '0');
        // 2^31 itself gets through here, so "-2147483648" can give INT32_MIN.
        if (magnitude > limit)
            throwNotAnInteger(text);
    }
    // "2147483648" and "+2147483648" reach the limit without a minus sign and throw.
    if (!negative && magnitude == limit)
        throwNotAnInteger(text);
    // Negated in 64 bits, so -2^31 is formed before the narrowing cast.
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string IntegerText(std::int32_t value)
{
    // The longest text is "-2147483648", 11 characters.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace logic
