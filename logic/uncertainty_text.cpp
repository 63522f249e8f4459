/*
 * Formats measurements for display: UncertaintyDecimals picks a decimal count from the
 * uncertainty's order of magnitude, FixedText prints with it, and MeasuredText gives value and
 * uncertainty that same count.
 */
#include "logic/uncertainty_text.h"

#include "logic/measurement_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace logic {

int UncertaintyDecimals(double uncertainty)
{
    if (!(uncertainty > 0) || !std::isfinite(uncertainty))
        return 0;
    // Two significant digits: 0.012 has floor(log10) of −2, giving 3 decimals; 123 gives −1, which
    // is clamped to 0 below.
    int decimals = 1 - int(std::floor(std::log10(uncertainty)));
    // Rounding may carry into a third digit (0.0996 shows as 0.10).
    const double shown = std::round(uncertainty * std::pow(10.0, decimals));
    if (shown >= 100)
        --decimals;
    return std::clamp(decimals, 0, 9);
}

std::string FixedText(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(decimals, 0, 9), value);
    std::string result = text;
    // An all-zero text such as "-0.00", from a small negative value, drops its sign.
    if (result.find_first_not_of("-0.") == std::string::npos && result.front() == '-')
        result.erase(0, 1);
    return result;
}

std::string UncertaintyText(double uncertainty)
{
    return FixedText(uncertainty, UncertaintyDecimals(uncertainty));
}

std::string MeasuredText(double value, double uncertainty)
{
    if (uncertainty == 0)
        return NumberText(value) + " \u00b1 0";
    if (!(uncertainty > 0) || !std::isfinite(uncertainty))
        return NumberText(value) + " (u unknown)";
    return FixedText(value, UncertaintyDecimals(uncertainty)) + " \u00b1 " + UncertaintyText(uncertainty);
}

} // namespace logic
