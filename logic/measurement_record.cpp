#include "logic/measurement_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace logic {

namespace {

enum class Kind { Text, Number, Boolean };

struct Value {
    std::string column;
    Kind kind = Kind::Number;
    std::optional<std::string> text; // empty: the record has none
};

// Every column of the layout with the record's value for it, in order.
std::vector<Value> valuesOf(const MeasurementRecord& r, const RecordLayout& layout, const SpotRecord* spot = nullptr)
{
    std::vector<Value> values;
    auto text = [&](const char* column, std::optional<std::string> v) { values.push_back({column, Kind::Text, v}); };
    auto number = [&](const char* column, bool has, double v) {
        values.push_back({column, Kind::Number, has ? std::optional(NumberText(v)) : std::nullopt});
    };
    auto integer = [&](const char* column, bool has, long long v) {
        values.push_back({column, Kind::Number, has ? std::optional(std::to_string(v)) : std::nullopt});
    };
    text("file", r.file);
    if (layout.spots) {
        const bool has = spot != nullptr;
        const SpotRecord sp = has ? *spot : SpotRecord{};
        integer("m", has && sp.m, sp.m.value_or(0));
        integer("n", has && sp.n, sp.n.value_or(0));
        number("x_px", has, sp.x);
        number("y_px", has, sp.y);
        number("x_u_px", has, sp.uX);
        number("y_u_px", has, sp.uY);
        number("amplitude", has, sp.amplitude);
        number("sigma_major_px", has, sp.sigmaMajor);
        number("sigma_minor_px", has, sp.sigmaMinor);
        integer("saturated_px", has, sp.saturated);
        values.push_back({"used", Kind::Boolean, has ? std::optional<std::string>(sp.used ? "true" : "false") : std::nullopt});
        number("miss_px", has && sp.miss, sp.miss.value_or(0));
    }
    if (layout.points && !layout.spots) {
        const bool has = r.points.has_value();
        const PointsMeasurement p = r.points.value_or(PointsMeasurement{});
        integer("x1", has, p.x1);
        integer("y1", has, p.y1);
        integer("x2", has, p.x2);
        integer("y2", has, p.y2);
        number("distance_px", has, p.distance);
        text("result", has ? std::optional(p.result) : std::nullopt);
        number("result_unrounded_um", has, p.spacing);
        if (layout.calibration) {
            const bool calibrated = r.calibratedPoints.has_value();
            const CalibratedSpacing c = r.calibratedPoints.value_or(CalibratedSpacing{});
            number("calibrated_um", calibrated, c.spacing);
            number("calibrated_u_um", calibrated, c.uncertainty);
        }
    }
    if (layout.pattern && !layout.spots) {
        const bool has = r.pattern.has_value();
        const bool mesh = has && r.pattern->dimensions == 2;
        const LatticeResult l = r.pattern.value_or(LatticeResult{});
        integer("dimensions", has, l.dimensions);
        number("spacing_um", has, l.spacing);
        number("spacing_u_um", has, l.uSpacing);
        number("spacing2_um", mesh, l.spacing2);
        number("spacing2_u_um", mesh, l.uSpacing2);
        number("angle_deg", mesh, l.angle);
        number("angle_u_deg", mesh, l.uAngle);
        number("small_angle_um", has, l.smallAngle);
        number("small_angle2_um", mesh, l.smallAngle2);
        integer("spots_used", has, l.spotsUsed);
        integer("spots_left_out", has, l.spotsLeftOut);
        number("residual_px", has, l.residualRms);
        number("zero_order_x_px", has, l.originX);
        number("zero_order_y_px", has, l.originY);
        // The set-up as the pattern showed it, and what limits the spacing.
        number("tilt1_deg", has && l.tiltFitted[0], l.tiltDeg[0]);
        number("tilt1_u_deg", has && l.tiltFitted[0], l.uTiltDeg[0]);
        number("tilt2_deg", has && l.tiltFitted[1], l.tiltDeg[1]);
        number("tilt2_u_deg", has && l.tiltFitted[1], l.uTiltDeg[1]);
        values.push_back({"zero_order_seen", Kind::Boolean,
                          has ? std::optional<std::string>(l.zeroOrderSeen ? "true" : "false") : std::nullopt});
        number("misfit", has, l.misfit);
        text("flag", has && !l.flag.empty() ? std::optional(l.flag) : std::nullopt);
        const UncertaintyBudget b = BudgetOf(l, r.calibration.value_or(DefaultCalibration()));
        number("u_spots_um", has, b.spots);
        number("u_wavelength_um", has, b.wavelength);
        number("u_screen_distance_um", has, b.screenDistance);
        number("u_tilt_um", has, b.tilt);
        number("u_camera_um", has, b.camera);
    }
    if (layout.profile) {
        const bool has = r.profile.has_value();
        const bool twin = has && r.profile->model == FringeModel::Double;
        const bool slit = has && r.profile->model != FringeModel::Periodic;
        const FringeFit f = r.profile.value_or(FringeFit{});
        text("profile_model", has ? std::optional<std::string>(FringeModelName(f.model)) : std::nullopt);
        number("slit_width_um", slit, f.width);
        number("slit_width_u_um", slit, f.uWidth);
        number("slit_separation_um", twin, f.separation);
        number("slit_separation_u_um", twin, f.uSeparation);
        number("fringe_period_px", has, f.period);
        number("fringe_period_u_px", has, f.uPeriod);
        integer("misfit", has, f.misfit ? 1 : 0);
    }
    if (layout.profileSamples) {
        // One sample a line (see eachLine): the first.
        const bool has = !r.profileSamples.empty();
        const ProfileSample p = has ? r.profileSamples.front() : ProfileSample{};
        number("position_px", has, p.position);
        number("level", has, p.level);
        integer("saturated", has, p.saturated ? 1 : 0);
    }
    if (layout.calibration && !layout.spots) {
        const bool has = r.calibration.has_value();
        const Calibration c = r.calibration.value_or(Calibration{});
        text("calibration", has ? std::optional(c.name) : std::nullopt);
        number("L_px", has, c.screenDistance);
        number("L_u_px", has, c.uScreenDistance);
        number("wavelength_nm", has, Nanometre(c.wavelength));
        number("wavelength_u_nm", has, Nanometre(c.uWavelength));
        number("camera_rms_px", has && c.camera, c.camera ? c.camera->rmsPx : 0);
    }
    if (layout.provenance) {
        const bool has = r.provenance.has_value();
        const Provenance v = r.provenance.value_or(Provenance{});
        auto given = [has](const std::string& value) { return has ? std::optional(value) : std::nullopt; };
        text("sha256", given(v.sha256));
        integer("bytes", has, (long long)v.bytes);
        text("modified", given(v.modified));
        text("version", given(v.version));
        if (!layout.calibration || layout.spots)
            text("calibration", given(v.calibration));
        text("calibration_sha256", given(v.calibrationSha256));
        text("settings", given(v.settings));
        // The colour channel the photo was measured in, where not its grey.
        text("channel", has && !r.channel.empty() ? std::optional(r.channel) : std::nullopt);
    }
    if (layout.warnings && !layout.spots)
        text("warning", r.warning.empty() ? std::nullopt : std::optional(r.warning));
    text("error", r.error.empty() || spot != nullptr ? std::nullopt : std::optional(r.error));
    return values;
}

} // namespace

std::string CalibrationContent(const Calibration& calibration)
{
    CalibrationBook book;
    book.calibrations.push_back(calibration);
    book.calibrations.back().unknownLines.clear();
    return FormatCalibrations(book);
}

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::string NumberText(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

namespace {

// `value` times 10^power: the decimal that the shortest text of `value`
// stands for, with its exponent moved, rounded to a double once.
double decimalShifted(double value, int power)
{
    if (!std::isfinite(value) || value == 0)
        return value;
    char buffer[64];
    const char* const end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string decimal(buffer, std::size_t(end - buffer)); // "6.328e-01"
    const std::size_t e = decimal.find('e');
    int exponent = 0;
    std::from_chars(decimal.data() + e + (decimal[e + 1] == '+' ? 2 : 1), decimal.data() + decimal.size(), exponent);
    decimal.resize(e + 1);
    decimal += std::to_string(exponent + power);
    double shifted = 0;
    if (std::from_chars(decimal.data(), decimal.data() + decimal.size(), shifted).ec == std::errc::result_out_of_range)
        return value * std::pow(10.0, power); // beyond the doubles: infinity or zero
    return shifted;
}

} // namespace

double Nanometre(double micrometre)
{
    return decimalShifted(micrometre, 3);
}

double Micrometre(double nanometre)
{
    return decimalShifted(nanometre, -3);
}

std::vector<std::string> RecordColumns(const RecordLayout& layout)
{
    std::vector<std::string> columns;
    for (const Value& v : valuesOf(MeasurementRecord{}, layout))
        columns.push_back(v.column);
    return columns;
}

std::string CsvHeader(const RecordLayout& layout)
{
    std::string line;
    for (const std::string& column : RecordColumns(layout))
        line += (line.empty() ? "" : ",") + column;
    return line;
}

namespace {

// The record's lines: one, or with spots in the layout one a spot, after
// the error's where there is one; with a line's samples, one a sample.
template <typename Line>
std::string eachLine(const MeasurementRecord& record, const RecordLayout& layout, Line line)
{
    if (layout.profileSamples && record.profileSamples.size() >= 2) {
        std::string lines;
        MeasurementRecord single = record;
        for (const ProfileSample& sample : record.profileSamples) {
            single.profileSamples.assign(1, sample);
            lines += (lines.empty() ? "" : "\n") + line(valuesOf(single, layout));
        }
        return lines;
    }
    if (!layout.spots)
        return line(valuesOf(record, layout));
    std::string lines;
    if (!record.error.empty() || record.spots.empty())
        lines = line(valuesOf(record, layout));
    for (const SpotRecord& spot : record.spots)
        lines += (lines.empty() ? "" : "\n") + line(valuesOf(record, layout, &spot));
    return lines;
}

std::string csvOf(const std::vector<Value>& values);
std::string jsonOf(const std::vector<Value>& values);

} // namespace

std::string CsvLine(const MeasurementRecord& record, const RecordLayout& layout)
{
    return eachLine(record, layout, csvOf);
}

std::string JsonLine(const MeasurementRecord& record, const RecordLayout& layout)
{
    return eachLine(record, layout, jsonOf);
}

std::vector<SpotRecord> SpotRecords(const std::vector<SpotCentre>& spots, const LatticeResult* lattice)
{
    std::vector<SpotRecord> records;
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const SpotCentre& c = spots[i];
        SpotRecord r;
        r.x = c.x;
        r.y = c.y;
        r.uX = c.uX;
        r.uY = c.uY;
        r.amplitude = c.amplitude;
        r.sigmaMajor = c.sigmaMajor;
        r.sigmaMinor = c.sigmaMinor;
        r.saturated = c.saturatedPixels;
        if (lattice != nullptr && i < lattice->used.size() && lattice->used[i]) {
            r.used = true;
            r.m = lattice->orderM[i];
            if (lattice->dimensions == 2)
                r.n = lattice->orderN[i];
            r.miss = std::hypot(lattice->missX[i], lattice->missY[i]);
        }
        records.push_back(r);
    }
    return records;
}

namespace {

std::string csvOf(const std::vector<Value>& values)
{
    std::string line;
    bool first = true;
    for (const Value& v : values) {
        if (!first)
            line += ',';
        first = false;
        if (v.text)
            line += CsvField(*v.text);
    }
    return line;
}

std::string jsonOf(const std::vector<Value>& values)
{
    std::string line = "{";
    bool first = true;
    auto add = [&](const std::string& column, const std::string& json) {
        line += (first ? "" : ", ") + jsonString(column) + ": " + json;
        first = false;
    };
    std::optional<std::string> zeroX;
    auto valueOf = [&values](const char* column) {
        for (const Value& v : values)
            if (v.column == column)
                return v.text;
        return std::optional<std::string>();
    };
    // A pair as [first, second], null where one is not determined.
    auto pair = [&](const char* first, const char* second) {
        return "[" + valueOf(first).value_or("null") + ", " + valueOf(second).value_or("null") + "]";
    };
    for (const Value& v : values) {
        // The tilt's angles are one value in JSON, and so are their
        // uncertainties and the budget's parts.
        if (v.column == "tilt1_deg" || v.column == "tilt1_u_deg") {
            const bool angle = v.column == "tilt1_deg";
            const char* second = angle ? "tilt2_deg" : "tilt2_u_deg";
            if (v.text || valueOf(second))
                add(angle ? "tilt_deg" : "tilt_u_deg", pair(v.column.c_str(), second));
            else if (valueOf("spacing_um"))
                add(angle ? "tilt_deg" : "tilt_u_deg", "[null, null]");
            continue;
        }
        if (v.column == "tilt2_deg" || v.column == "tilt2_u_deg")
            continue;
        if (v.column.starts_with("u_") && v.column.ends_with("_um")) {
            if (v.column == "u_spots_um" && v.text)
                add("u_budget_um", "{\"spots\": " + *v.text + ", \"wavelength\": " + valueOf("u_wavelength_um").value_or("null") +
                                       ", \"screen_distance\": " + valueOf("u_screen_distance_um").value_or("null") +
                                       ", \"tilt\": " + valueOf("u_tilt_um").value_or("null") +
                                       ", \"camera\": " + valueOf("u_camera_um").value_or("null") + "}");
            continue;
        }
        if (!v.text)
            continue;
        // The zero order is one value in JSON: [x, y].
        if (v.column == "zero_order_x_px") {
            zeroX = v.text;
            continue;
        }
        if (v.column == "zero_order_y_px") {
            add("zero_order_px", "[" + zeroX.value_or("null") + ", " + *v.text + "]");
            continue;
        }
        add(v.column, v.kind == Kind::Text ? jsonString(*v.text) : *v.text); // a number, true or false
    }
    return line + "}";
}

} // namespace

} // namespace logic
