// Uncertainties to two significant digits, values to match.

#include "logic/uncertainty_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The cases show where the rounding stops: 0.0996 carries up to 0.10 and 0.995 to 1.0, still with
// two significant digits, while 123 keeps all three because rounding never goes left of the
// decimal point.
TEST(UncertaintyText, TwoSignificantDigits)
{
    const struct {
        double u;
        const char* text;
    } cases[] = {
        {0.0123, "0.012"}, {0.01, "0.010"}, {1.23, "1.2"},  {12.3, "12"},     {123, "123"},
        {0.0996, "0.10"},  {0.995, "1.0"},  {9.96, "10"},  {0.00047, "0.00047"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logic::UncertaintyText(c.u), c.text) << c.u;
}

TEST(UncertaintyText, ValuesToTheSameDecimalsAndNoNegativeZero)
{
    // UncertaintyDecimals(0.012) is the 3 decimals of its text "0.012", so 60.31249 is cut to
    // 60.312.
    EXPECT_EQ(logic::FixedText(60.31249, logic::UncertaintyDecimals(0.012)), "60.312");
    // A negative value that rounds to zero prints with no minus sign, at 3 decimals and at 0
    // alike.
    EXPECT_EQ(logic::FixedText(-0.0001, 3), "0.000");
    EXPECT_EQ(logic::FixedText(-0.4, 0), "0");
    // A zero or NaN uncertainty gives no decimals, and a tiny one is held to 9.
    EXPECT_EQ(logic::UncertaintyDecimals(0), 0);
    EXPECT_EQ(logic::UncertaintyDecimals(NAN), 0);
    EXPECT_EQ(logic::UncertaintyDecimals(1e-30), 9);
}

// One text for every measured value, with one rule for an exact one.
TEST(UncertaintyText, AValueWithItsUncertainty)
{
    // Each value takes the decimals of its uncertainty's text: 0.0000741 shows as 0.000074, six
    // decimals, so the value rounds to 10.891851; 123 has none, so 4200.4 becomes 4200.
    const struct {
        double value, u;
        const char* text;
    } cases[] = {
        {10.891850578355321, 0.0000741, "10.891851 \u00b1 0.000074"},
        {10.820, 0.0294, "10.820 \u00b1 0.029"},
        {1234.6, 12.3, "1235 \u00b1 12"},
        {5.752731, 0.0012, "5.7527 \u00b1 0.0012"},
        {4200.4, 123, "4200 \u00b1 123"},
        {-0.00001, 0.5, "0.00 \u00b1 0.50"},
        // An exact value keeps its shortest exact text.
        {2.5, 0, "2.5 \u00b1 0"},
        {632.8, 0, "632.8 \u00b1 0"},
        {10.89185057835532, 0, "10.89185057835532 \u00b1 0"},
        // Not known is never 0.
        {2.5, NAN, "2.5 (u unknown)"},
        {2.5, INFINITY, "2.5 (u unknown)"},
        {2.5, -1, "2.5 (u unknown)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logic::MeasuredText(c.value, c.u), c.text) << c.value << " " << c.u;
}

} // namespace
