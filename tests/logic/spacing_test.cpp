/*
 * Checks the spacing calculation and its five-decimal formatting. ComputeSpacing takes two points
 * as x1, x2, y1, y2 and returns a value inversely proportional to their pixel distance, and
 * FormatSpacing splits a value into integer and fraction strings. Parameterised cases pin exact
 * outputs and check that swapping the points changes nothing. Plain tests cover the inverse
 * proportion, the error for identical points, coordinates at the ends of the 32-bit range, ties in
 * rounding, and independence from the global and C locales.
 */
#include "logic/measurement_error.h"
#include "logic/spacing.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <iomanip>
#include <locale>
#include <ostream>
#include <string>

namespace {

// One case. The coordinates are in ComputeSpacing's argument order, both x values first, not point
// by point.
struct Points {
    const char* name;
    std::int32_t x1, x2, y1, y2;
    const char* integerPart;
    const char* fraction;
};

// The case as the test list names it.
void PrintTo(const Points& p, std::ostream* out)
{
    *out << p.name << " (" << p.x1 << "," << p.y1 << ")-(" << p.x2 << "," << p.y2 << ")";
}

class SpacingOfPoints : public testing::TestWithParam<Points> {};

TEST_P(SpacingOfPoints, FormatsToFiveDecimals)
{
    const Points& p = GetParam();
    // For a distance d the value is 100 * 0.6328 * 284 / (11 * d). For three_four_five, d = 5
    // gives 17971.52 / 55 = 326.75491, formatted as "326" and "75491".
    const logic::SpacingResult result = logic::FormatSpacing(logic::ComputeSpacing(p.x1, p.x2, p.y1, p.y2));
    EXPECT_EQ(result.integerPart, p.integerPart);
    EXPECT_EQ(result.fraction, p.fraction);
}

TEST_P(SpacingOfPoints, DoesNotDependOnWhichPointIsFirst)
{
    const Points& p = GetParam();
    // Exact equality on doubles: swapping the points must give the identical result, not merely a
    // close one.
    EXPECT_EQ(logic::ComputeSpacing(p.x1, p.x2, p.y1, p.y2), logic::ComputeSpacing(p.x2, p.x1, p.y2, p.y1));
}

// The lambda names each instance after its name field, so names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, SpacingOfPoints, testing::Values(
    // 284 pixels are exactly 11 length units: 100 / 11 * 0.6328.
    Points{"along_x_284", 100, 384, 50, 50, "5", "75273"},
    Points{"along_y_284", 7, 7, 300, 16, "5", "75273"},
    // 6.05101...: the fraction keeps its leading zero.
    Points{"along_x_270", 0, 270, 0, 0, "6", "05102"},
    Points{"three_four_five", 0, 3, 0, 4, "326", "75491"},
    // One pixel is the smallest distance and gives the largest value.
    Points{"one_pixel", 10, 11, 10, 10, "1633", "77455"},
    Points{"thousand_pixels", 0, 1000, 0, 0, "1", "63377"},
    Points{"negative_coordinates", -100, -384, -5, -5, "5", "75273"}),
    [](const testing::TestParamInfo<Points>& info) { return std::string(info.param.name); });

TEST(ComputeSpacing, IsInverselyProportionalToTheDistance)
{
    const double onePixel = logic::ComputeSpacing(0, 1, 0, 0);
    const double thousandPixels = logic::ComputeSpacing(0, 1000, 0, 0);
    EXPECT_DOUBLE_EQ(onePixel, 1000 * thousandPixels);
    EXPECT_DOUBLE_EQ(onePixel, 100 * 0.6328 * 284 / 11);
}

TEST(ComputeSpacing, IdenticalPointsAreADivisionByZero)
{
    // Identical points at zero, at positive and negative values and at the largest coordinate must
    // each throw with this message. FAIL stops the test at the first one that returns instead.
    for (const std::int32_t c : {0, 5, -7, std::numeric_limits<std::int32_t>::max()}) {
        try {
            logic::ComputeSpacing(c, c, c, c);
            FAIL() << "no error for identical points at " << c;
        } catch (const logic::MeasurementError& error) {
            EXPECT_STREQ(error.what(), "Floating point division by zero");
        }
    }
}

TEST(ComputeSpacing, CoordinatesAtTheEndsOfTheRangeGiveTheTrueDistance)
{
    // A 32-bit subtraction would wrap these to a distance of one pixel.
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    // hi - lo = 2^32 - 1. The expected value follows the same formula as the cases above.
    const double distance = 4294967295.0;
    const double expected = 100 * 0.6328 / (11.0 / 284 * distance);
    EXPECT_NEAR(logic::ComputeSpacing(hi, lo, 0, 0), expected, expected * 1e-12);
    EXPECT_NEAR(logic::ComputeSpacing(0, 0, lo, hi), expected, expected * 1e-12);
    // Equal spans in x and y make the distance sqrt(2) times larger, so the value is sqrt(2) times
    // smaller.
    EXPECT_NEAR(logic::ComputeSpacing(hi, lo, hi, lo), expected / std::sqrt(2.0), expected * 1e-12);
    const logic::SpacingResult result = logic::FormatSpacing(logic::ComputeSpacing(hi, lo, 0, 0));
    // The value is about 3.8e-7, which rounds to zero at five places.
    EXPECT_EQ(result.integerPart, "0");
    EXPECT_EQ(result.fraction, "00000");
}

struct Rounding {
    double g;
    const char* integerPart;
    const char* fraction;
};

// Sixteen significant digits show the stored double, which decides the cases at or near a halfway
// value.
void PrintTo(const Rounding& r, std::ostream* out)
{
    *out << std::setprecision(16) << r.g << " -> " << r.integerPart << "." << r.fraction;
}

class FormatSpacingRounds : public testing::TestWithParam<Rounding> {};

TEST_P(FormatSpacingRounds, ToNearestWithTiesToEven)
{
    // Ties go to the even last digit. 0.015625 keeps its 2 as "01562", and 0.046875 turns its 7
    // into 8 as "04688".
    const logic::SpacingResult result = logic::FormatSpacing(GetParam().g);
    EXPECT_EQ(result.integerPart, GetParam().integerPart);
    EXPECT_EQ(result.fraction, GetParam().fraction);
}

INSTANTIATE_TEST_SUITE_P(Values, FormatSpacingRounds, testing::Values(
    Rounding{0.0, "0", "00000"},
    Rounding{1.0, "1", "00000"},
    Rounding{0.000004, "0", "00000"},
    Rounding{0.000006, "0", "00001"},
    // 1/64 and 3/64 are exact halfway values at five places.
    Rounding{0.015625, "0", "01562"},
    Rounding{0.046875, "0", "04688"},
    Rounding{1.015625, "1", "01562"},
    // 0.000015 is stored a little above the halfway value, so it rounds up.
    Rounding{0.000015, "0", "00002"},
    // Rounding carries into the integer part.
    Rounding{9.9999951, "10", "00000"},
    Rounding{1633.774545454546, "1633", "77455"},
    Rounding{123456789.0, "123456789", "00000"}));

// A numpunct that writes "," for the decimal point, as many locales do.
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(FormatSpacing, IgnoresTheLocale)
{
    // std::locale::global returns the locale it replaces, and the new locale owns the facet. The
    // old locale is put back at once, so later tests see it again.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const logic::SpacingResult withComma = logic::FormatSpacing(5.752727272727273);
    std::locale::global(previous);
    EXPECT_EQ(withComma.integerPart, "5");
    EXPECT_EQ(withComma.fraction, "75273");

    // Where the machine has a locale with a decimal comma, try it as well.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        // setlocale returns null where the named locale isn't installed, so that name is skipped.
        // The C locale is restored before the checks.
        if (std::setlocale(LC_ALL, name) == nullptr)
            continue;
        const logic::SpacingResult result = logic::FormatSpacing(5.752727272727273);
        std::setlocale(LC_ALL, "C");
        EXPECT_EQ(result.integerPart, "5") << name;
        EXPECT_EQ(result.fraction, "75273") << name;
    }
}

} // namespace
