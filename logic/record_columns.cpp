/*
 * Builds the one column table from small constructors, one for each kind of value, and turns a
 * column's value into and out of text through its member pointer. ColumnText and ReadColumnText
 * choose the kind by which pointer is set, testing integer, then number, then text. NumberText
 * uses std::to_chars without a format, so a value written and read back compares equal.
 */
#include "logic/record_columns.h"

#include "logic/number_in_text.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <type_traits>

namespace logic {

namespace {

using V = RecordValues;

// Each constructor sets only its own kind's member pointer and leaves the others null, which keeps
// the rule that exactly one is set; the aggregate order is name, group, integer, number, text,
// yesNo.
constexpr RecordColumn integer(const char* name, RecordColumnGroup group, std::optional<long long> V::*member)
{
    return {name, group, member};
}
constexpr RecordColumn number(const char* name, RecordColumnGroup group, std::optional<double> V::*member)
{
    return {name, group, nullptr, member};
}
constexpr RecordColumn text(const char* name, RecordColumnGroup group, std::optional<std::string> V::*member)
{
    return {name, group, nullptr, nullptr, member};
}
// Like text, but marks the column yes/no; the stored value is still an ordinary string.
constexpr RecordColumn yesNo(const char* name, RecordColumnGroup group, std::optional<std::string> V::*member)
{
    return {name, group, nullptr, nullptr, member, true};
}

// The order here is the order records write columns. Some names ("misfit", "flag", "calibration")
// appear twice under different groups, so a run of records picks at most one of each by the groups
// it includes.
const RecordColumn kColumns[] = {
    integer("x1", kPointColumns, &V::x1),
    integer("y1", kPointColumns, &V::y1),
    integer("x2", kPointColumns, &V::x2),
    integer("y2", kPointColumns, &V::y2),
    number("distance_px", kPointColumns, &V::distance),
    text("result", kPointColumns, &V::result),
    number("result_unrounded_um", kPointColumns, &V::unrounded),
    number("calibrated_um", kCalibratedPointColumns, &V::calibrated),
    number("calibrated_u_um", kCalibratedPointColumns, &V::uCalibrated),

    integer("dimensions", kPatternColumns, &V::dimensions),
    number("spacing_um", kPatternColumns, &V::spacing),
    number("spacing_u_um", kPatternColumns, &V::uSpacing),
    number("spacing2_um", kPatternColumns, &V::spacing2),
    number("spacing2_u_um", kPatternColumns, &V::uSpacing2),
    number("angle_deg", kPatternColumns, &V::angle),
    number("angle_u_deg", kPatternColumns, &V::uAngle),
    number("small_angle_um", kPatternColumns, &V::smallAngle),
    number("small_angle2_um", kPatternColumns, &V::smallAngle2),
    integer("spots_used", kPatternColumns, &V::spotsUsed),
    integer("spots_left_out", kPatternColumns, &V::spotsLeftOut),
    number("residual_px", kPatternColumns, &V::residual),
    number("zero_order_x_px", kPatternColumns, &V::zeroX),
    number("zero_order_y_px", kPatternColumns, &V::zeroY),
    number("tilt1_deg", kPatternColumns, &V::tilt1),
    number("tilt1_u_deg", kPatternColumns, &V::uTilt1),
    number("tilt2_deg", kPatternColumns, &V::tilt2),
    number("tilt2_u_deg", kPatternColumns, &V::uTilt2),
    yesNo("zero_order_seen", kPatternColumns, &V::zeroOrderSeen),
    number("misfit", kPatternColumns, &V::misfit),
    text("flag", kPatternColumns, &V::flag),
    number("u_spots_um", kPatternColumns, &V::uSpots),
    number("u_wavelength_um", kPatternColumns, &V::uWavelength),
    number("u_screen_distance_um", kPatternColumns, &V::uScreenDistanceBudget),
    number("u_tilt_um", kPatternColumns, &V::uTilt),
    number("u_camera_um", kPatternColumns, &V::uCamera),

    text("profile_model", kProfileColumns, &V::profileModel),
    number("slit_width_um", kProfileColumns, &V::slitWidth),
    number("slit_width_u_um", kProfileColumns, &V::uSlitWidth),
    number("slit_separation_um", kProfileColumns, &V::slitSeparation),
    number("slit_separation_u_um", kProfileColumns, &V::uSlitSeparation),
    number("fringe_period_px", kProfileColumns, &V::fringePeriod),
    number("fringe_period_u_px", kProfileColumns, &V::uFringePeriod),
    number("misfit", kProfileMisfitColumns, &V::profileMisfit),
    text("flag", kProfileMisfitColumns, &V::profileFlag),
    number("profile_misfit", kProfileMisfitApartColumns, &V::profileMisfit),
    text("profile_flag", kProfileMisfitApartColumns, &V::profileFlag),
    number("position_px", kProfileSampleColumns, &V::samplePosition),
    number("level", kProfileSampleColumns, &V::sampleLevel),
    integer("saturated", kProfileSampleColumns, &V::sampleSaturated),

    text("calibration", kCalibrationColumns, &V::calibration),
    number("L_px", kCalibrationColumns, &V::screenDistance),
    number("L_u_px", kCalibrationColumns, &V::uScreenDistance),
    number("wavelength_nm", kCalibrationColumns, &V::wavelengthNm),
    number("wavelength_u_nm", kCalibrationColumns, &V::uWavelengthNm),
    number("camera_rms_px", kCalibrationColumns, &V::cameraRms),

    text("sha256", kProvenanceColumns, &V::sha256),
    integer("bytes", kProvenanceColumns, &V::bytes),
    text("modified", kProvenanceColumns, &V::modified),
    text("version", kProvenanceColumns, &V::version),
    text("calibration", kProvenanceCalibrationColumn, &V::calibration),
    text("calibration_sha256", kProvenanceColumns, &V::calibrationSha256),
    text("settings", kProvenanceColumns, &V::settings),
    text("channel", kProvenanceColumns, &V::channel),

    text("camera", kCameraColumns, &V::camera),
    text("camera_serial", kCameraColumns, &V::cameraSerial),
    number("exposure_us", kCameraColumns, &V::exposureUs),
    number("gain_db", kCameraColumns, &V::gainDb),

    integer("page", kPageColumn, &V::page),
};

} // namespace

// The span views a static array, so it and the addresses of its columns stay valid for the whole
// program.
std::span<const RecordColumn> RecordColumnTable()
{
    return kColumns;
}

std::optional<std::string> ColumnText(const RecordValues& values, const RecordColumn& column)
{
    if (column.integer)
        return (values.*column.integer) ? std::optional(std::to_string(*(values.*column.integer))) : std::nullopt;
    // A NaN or infinite value gives no text rather than NumberText's "null", so it is left out of
    // a record like a missing value.
    if (column.number) {
        const std::optional<double>& value = values.*column.number;
        return value && std::isfinite(*value) ? std::optional(NumberText(*value)) : std::nullopt;
    }
    // Text and yes/no columns are returned as stored, unescaped; each record format escapes for
    // itself.
    return values.*column.text;
}

bool ReadColumnText(RecordValues& values, const RecordColumn& column, std::string_view text)
{
    // The assignment stores the read result even when it fails, so a text that does not read
    // clears the field before false is returned.
    if (column.integer)
        return bool(values.*column.integer = NumberInText<long long>(text));
    if (column.number)
        return bool(values.*column.number = NumberInText<double>(text));
    // Any text reads as a text column, so this never fails; a yes/no column's text is not checked
    // against "true" or "false".
    values.*column.text = std::string(text);
    return true;
}

std::string NumberText(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[64];
    // Without a format to_chars gives the shortest round-trip text, e.g. 0.1 gives "0.1" and 1e21
    // gives "1e+21"; 64 characters always suffice, so ptr is used without checking the error.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

} // namespace logic
