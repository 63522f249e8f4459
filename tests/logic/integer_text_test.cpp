/*
 * Tests turning text into a 32-bit integer and back. Accepted texts must give their value.
 * Rejected texts must throw a `MeasurementError` whose message quotes the text exactly. Printing
 * any value and parsing it must give the same value back. The parameterised suites show each case
 * through `PrintTo`, which uses `shown` to make unprintable bytes readable.
 */
#include "logic/integer_text.h"
#include "logic/measurement_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace {

// One text `ParseInteger` must accept and the value it must give.
struct Accepted {
    const char* text;
    std::int32_t value;
};

// The case as the test list names it; odd bytes as \xNN.
std::string shown(const std::string& text)
{
    std::string out = "'";
    for (const unsigned char c : text) {
        // Printable ASCII is kept; any other byte becomes `\xNN` in upper-case hex, e.g. 0xEF
        // becomes `\xEF` through `hex[14]` and `hex[15]`.
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        }
    }
    return out + "'";
}

// googletest finds this by argument lookup and uses it to name the parameter in test output.
void PrintTo(const Accepted& a, std::ostream* out)
{
    *out << shown(a.text) << " is " << a.value;
}

class ParseIntegerAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(ParseIntegerAccepts, GivesTheValue)
{
    EXPECT_EQ(logic::ParseInteger(GetParam().text), GetParam().value);
}

// Leading spaces, a plus sign, leading zeros and "-0" are accepted; the values at both ends of the
// int32 range must come out exact.
INSTANTIATE_TEST_SUITE_P(Texts, ParseIntegerAccepts, testing::Values(
    Accepted{"0", 0},
    Accepted{"284", 284},
    Accepted{"-17", -17},
    Accepted{"+17", 17},
    Accepted{"   42", 42},
    Accepted{"007", 7},
    Accepted{"-0", 0},
    Accepted{"2147483647", std::numeric_limits<std::int32_t>::max()},
    Accepted{"-2147483648", std::numeric_limits<std::int32_t>::min()},
    Accepted{"00000000000000000000002147483647", std::numeric_limits<std::int32_t>::max()}));

class ParseIntegerRejects : public testing::TestWithParam<const char*> {};

TEST_P(ParseIntegerRejects, NamingTheText)
{
    const std::string text = GetParam();
    // No throw reaches `FAIL`. An exception of another type leaves the catch and is reported by
    // googletest.
    try {
        logic::ParseInteger(text);
        FAIL() << "accepted '" << text << "'";
    } catch (const logic::MeasurementError& error) {
        EXPECT_EQ(std::string(error.what()), "'" + text + "' is not a valid integer value");
    }
}

// Trailing or inner spaces, tabs, a bare sign, non-decimal forms and values one past either int32
// end must all be refused.
INSTANTIATE_TEST_SUITE_P(Texts, ParseIntegerRejects, testing::Values(
    "",
    " ",
    "   ",
    "-",
    "+",
    "42 ",
    "4 2",
    "- 4",
    "+-4",
    "12a",
    "x",
    "1.5",
    "1e3",
    "$1F",
    "0x1F",
    "\t42",
    "2147483648",
    "-2147483649",
    "99999999999999999999999",
    "\xef\xbc\x91"));  // a full-width digit one

TEST(IntegerText, IsPlainDecimal)
{
    EXPECT_EQ(logic::IntegerText(0), "0");
    EXPECT_EQ(logic::IntegerText(384), "384");
    EXPECT_EQ(logic::IntegerText(-5), "-5");
    // The lowest int32 has no positive counterpart, so its text must still come out whole.
    EXPECT_EQ(logic::IntegerText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

TEST(IntegerText, ReadsBackUnchanged)
{
    // The lowest value is written as -2147483647 - 1 so every element stays an `int` and the
    // braced list has one element type.
    for (const std::int32_t value : {0, 1, -1, 65535, -65536, 2147483647, -2147483647 - 1})
        EXPECT_EQ(logic::ParseInteger(logic::IntegerText(value)), value);
}

} // namespace
