/*
 * Reads and checks measure's fringe options: ReadProfileOption takes one option at a time and
 * leaves either its parsed value in MeasureOptions or a complaint. Once all options are read,
 * ProfileOptionsProblem refuses the companion options when --profile is absent.
 */
#include "cli/profile_options.h"

#include "logic/fringe_fit.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

// The line's ends: four numbers.
std::optional<std::array<double, 4>> lineOf(const std::string& text)
{
    std::array<double, 4> ends{};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = text.find(',', start);
        // Only the first three numbers may be followed by a comma, so a missing comma before the
        // fourth number, or one after it, fails the whole line.
        if ((i < 3) != (comma != std::string::npos))
            return std::nullopt;
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const char* begin = part.data();
        const auto [end, error] = std::from_chars(begin, begin + part.size(), ends[i]);
        // An empty part, trailing text, or a NaN or infinite value rejects the whole line:
        // "0,0,10,nan" gives nothing.
        if (part.empty() || error != std::errc() || end != begin + part.size() || !std::isfinite(ends[i]))
            return std::nullopt;
        // On the last pass comma is npos and start wraps to 0, but the loop ends there.
        start = comma + 1;
    }
    return ends;
}

std::optional<double> bandOf(const std::string& text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // !(value >= 1) also rejects NaN; 0.5 is refused, while 1 and 2.5 are kept.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(value >= 1) || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

bool ReadProfileOption(Arguments& arguments, MeasureOptions& options, std::string& complaint)
{
    const std::string& argument = arguments.Name();
    // Taken as a flag only when no value is attached; otherwise it is not claimed here.
    if (argument == "--profile-samples" && !arguments.HasAttached()) {
        options.profileSamples = true;
        return true;
    }
    if (argument != "--profile" && argument != "--band" && argument != "--model")
        return false;
    const std::optional<std::string> text = arguments.Value();
    if (!text) {
        complaint = argument + " needs a value";
    } else if (argument == "--profile") {
        options.profile = lineOf(*text);
        if (!options.profile)
            complaint = "--profile takes four numbers X1,Y1,X2,Y2, not '" + *text + "'";
    } else if (argument == "--band") {
        const std::optional<double> band = bandOf(*text);
        if (band)
            options.band = *band;
        else
            complaint = "--band takes a width in px, 1 or more, not '" + *text + "'";
    } else if (logic::FringeModelNamed(*text)) {
        options.model = *text;
    } else {
        complaint = "--model is single, double or periodic";
    }
    // True for any of the three, whether the value was good or not; the complaint tells which.
    return true;
}

std::string ProfileOptionsProblem(const MeasureOptions& options)
{
    // A band counts as given when it is above zero, since bandOf lets through only 1 or more.
    if ((options.profileSamples || options.band > 0 || !options.model.empty()) && !options.profile)
        return "--band, --model and --profile-samples go with --profile";
    return {};
}
