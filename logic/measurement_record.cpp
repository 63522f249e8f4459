/*
 * Turns one picture's MeasurementRecord into rows of named values and writes each row as a CSV
 * line or a one-line JSON object. recordValues flattens the record's optional parts into
 * RecordValues. groupsOf picks which groups of the record table the layout writes. valuesOf lists
 * every column in order with its text or none, and eachLine splits a record into a line per
 * profile sample or per spot before csvOf or jsonOf renders it. The header comes from valuesOf on
 * an empty record, so it matches every line because the column list depends on the layout alone.
 */
#include "logic/measurement_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace logic {

namespace {

// Decides how jsonOf writes a value: Text as a quoted JSON string, Number and Boolean bare; csvOf
// ignores it.
enum class Kind { Text, Number, Boolean };

struct Value {
    std::string column;
    Kind kind = Kind::Number;
    // jsonOf finds values by comparing this column name with literal names, so those names must
    // match the ones given here and in the record table.
    std::optional<std::string> text; // empty: the record has none
};

// The record's values (with a line's samples: its first) by column.
RecordValues recordValues(const MeasurementRecord& r)
{
    // Fields of parts the record lacks stay unset, and their columns come out empty in CSV and
    // absent in JSON.
    RecordValues v;
    if (r.points) {
        const PointsMeasurement& p = *r.points;
        v.x1 = p.x1;
        v.y1 = p.y1;
        v.x2 = p.x2;
        v.y2 = p.y2;
        v.distance = p.distance;
        v.result = p.result;
        v.unrounded = p.spacing;
    }
    if (r.calibratedPoints) {
        v.calibrated = r.calibratedPoints->spacing;
        v.uCalibrated = r.calibratedPoints->uncertainty;
    }
    if (r.pattern) {
        const LatticeResult& l = *r.pattern;
        // Only a 2-D lattice fills the second spacing, the angle and the second small angle; a 1-D
        // one leaves them unset.
        const bool mesh = l.dimensions == 2;
        v.dimensions = l.dimensions;
        v.spacing = l.spacing;
        v.uSpacing = l.uSpacing;
        if (mesh) {
            v.spacing2 = l.spacing2;
            v.uSpacing2 = l.uSpacing2;
            v.angle = l.angle;
            v.uAngle = l.uAngle;
            v.smallAngle2 = l.smallAngle2;
        }
        v.smallAngle = l.smallAngle;
        v.spotsUsed = l.spotsUsed;
        v.spotsLeftOut = l.spotsLeftOut;
        v.residual = l.residualRms;
        v.zeroX = l.originX;
        v.zeroY = l.originY;
        // The set-up as the pattern showed it, and what limits the spacing.
        if (l.tiltFitted[0]) {
            v.tilt1 = l.tiltDeg[0];
            v.uTilt1 = l.uTiltDeg[0];
        }
        if (l.tiltFitted[1]) {
            v.tilt2 = l.tiltDeg[1];
            v.uTilt2 = l.uTiltDeg[1];
        }
        // Kept as the text "true" or "false", the form the Boolean columns are written in.
        v.zeroOrderSeen = l.zeroOrderSeen ? "true" : "false";
        v.misfit = l.misfit;
        if (!l.flag.empty())
            v.flag = l.flag;
        // Without a calibration in the record, the budget is split under the default calibration.
        const UncertaintyBudget b = BudgetOf(l, r.calibration.value_or(DefaultCalibration()));
        v.uSpots = b.spots;
        v.uWavelength = b.wavelength;
        v.uScreenDistanceBudget = b.screenDistance;
        v.uTilt = b.tilt;
        v.uCamera = b.camera;
    }
    if (r.profile) {
        const FringeFit& f = *r.profile;
        v.profileModel = FringeModelName(f.model);
        // A periodic model has no slit width, and only the double model has a slit separation.
        if (f.model != FringeModel::Periodic) {
            v.slitWidth = f.width;
            v.uSlitWidth = f.uWidth;
        }
        if (f.model == FringeModel::Double) {
            v.slitSeparation = f.separation;
            v.uSlitSeparation = f.uSeparation;
        }
        v.fringePeriod = f.period;
        v.uFringePeriod = f.uPeriod;
        // Written as 1 or 0.
        v.profileMisfit = f.misfit ? 1 : 0;
    }
    // Only the first sample is taken, so eachLine passes the samples one at a time in a copy of
    // the record.
    if (!r.profileSamples.empty()) {
        const ProfileSample& p = r.profileSamples.front();
        v.samplePosition = p.position;
        v.sampleLevel = p.level;
        v.sampleSaturated = p.saturated ? 1 : 0;
    }
    if (r.calibration) {
        const Calibration& c = *r.calibration;
        v.calibration = c.name;
        v.screenDistance = c.screenDistance;
        v.uScreenDistance = c.uScreenDistance;
        // The calibration holds micrometres; Nanometre shifts the decimal so that 0.6328 becomes
        // exactly 632.8.
        v.wavelengthNm = Nanometre(c.wavelength);
        v.uWavelengthNm = Nanometre(c.uWavelength);
    }
    // Runs after the calibration block because SetProvenance takes the provenance's set-up name
    // only where the calibration left none.
    if (r.provenance)
        SetProvenance(v, *r.provenance, r.channel);
    return v;
}

// The groups of the record table's columns that the layout writes.
unsigned groupsOf(const RecordLayout& layout)
{
    unsigned groups = 0;
    // A spot layout writes a spot's columns in place of the picture's points, pattern and
    // calibration groups, but keeps the profile, sample and provenance groups.
    if (!layout.spots) {
        if (layout.points)
            groups |= kPointColumns | (layout.calibration ? unsigned(kCalibratedPointColumns) : 0u);
        if (layout.pattern)
            groups |= kPatternColumns;
        if (layout.calibration)
            groups |= kCalibrationColumns;
    }
    if (layout.profile)
        groups |= kProfileColumns;
    if (layout.profileSamples)
        groups |= kProfileSampleColumns;
    // The provenance's own calibration-name column is added only where the calibration group is
    // absent, so the name is written once; for example, points with provenance but no calibration
    // gives kPointColumns, kProvenanceColumns and kProvenanceCalibrationColumn.
    if (layout.provenance)
        groups |= kProvenanceColumns | ((groups & kCalibrationColumns) ? 0u : unsigned(kProvenanceCalibrationColumn));
    return groups;
}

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
        // A spot layout always has the spot columns, even for the header or an error line, where
        // they are empty; m and n are empty too where the spot has no order.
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
    const RecordValues record = recordValues(r);
    const unsigned groups = groupsOf(layout);
    // Columns follow RecordColumnTable's order, filtered by group; a yes/no column is Boolean even
    // if also marked as text.
    for (const RecordColumn& column : RecordColumnTable())
        if (groups & column.group)
            values.push_back({column.name, column.yesNo ? Kind::Boolean : column.text ? Kind::Text : Kind::Number,
                              ColumnText(record, column)});
    // The warning column exists only outside spot layouts, but its presence depends on the layout
    // and not on this record.
    if (layout.warnings && !layout.spots)
        text("warning", r.warning.empty() ? std::nullopt : std::optional(r.warning));
    // A spot's line never carries the error, so it is written once, on the record's own line.
    text("error", r.error.empty() || spot != nullptr ? std::nullopt : std::optional(r.error));
    return values;
}

} // namespace

void SetProvenance(RecordValues& values, const Provenance& provenance, const std::string& channel)
{
    values.sha256 = provenance.sha256;
    // Converted to long long, which every value up to 2^63 - 1 fits without change.
    values.bytes = (long long)provenance.bytes;
    values.modified = provenance.modified;
    values.version = provenance.version;
    if (!values.calibration)
        values.calibration = provenance.calibration;
    values.calibrationSha256 = provenance.calibrationSha256;
    values.settings = provenance.settings;
    // The colour channel the photo was measured in, where not its grey.
    if (!channel.empty())
        values.channel = channel;
}

// The copy's unrecognised lines are cleared, so only the content the format knows enters the text
// that is hashed.
std::string CalibrationContent(const Calibration& calibration)
{
    CalibrationBook book;
    book.calibrations.push_back(calibration);
    book.calibrations.back().unknownLines.clear();
    return FormatCalibrations(book);
}

std::string CsvField(const std::string& text)
{
    // Text with no comma, quote or line end is returned unchanged, including empty text; otherwise
    // a,"b becomes "a,""b".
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


namespace {

// `value` times 10^power: the decimal that the shortest text of `value`
// stands for, with its exponent moved, rounded to a double once.
double decimalShifted(double value, int power)
{
    // Zero, infinities and NaN come back unchanged, since none of them has a decimal exponent to
    // move.
    if (!std::isfinite(value) || value == 0)
        return value;
    char buffer[64];
    // to_chars with no precision gives the shortest text that reads back to the same double, so
    // the digits shifted are those of the value as it is shown.
    const char* const end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string decimal(buffer, std::size_t(end - buffer)); // "6.328e-01"
    const std::size_t e = decimal.find('e');
    int exponent = 0;
    // The sign is skipped because from_chars reads no leading plus; for "6.328e-01" the exponent
    // is -1, and with power 3 the text becomes "6.328e2", which reads as 632.8.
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
    // An empty record gives every column the layout writes, in the same order as each record's
    // line.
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
    // With at least two samples, each becomes a line of its own in a copy of the record; with one
    // sample, the normal path writes it through the record's first sample.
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
    // In a spot layout, the record's own line is written first when it has an error or no spots,
    // so a failed picture or one without spots still gives a line.
    if (!record.error.empty() || record.spots.empty())
        lines = line(valuesOf(record, layout));
    for (const SpotRecord& spot : record.spots)
        lines += (lines.empty() ? "" : "\n") + line(valuesOf(record, layout, &spot));
    return lines;
}

// Declared here because eachLine's callers below pass them before their definitions.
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
        // The lattice's vectors are indexed like `spots`; a spot past the end of `used` or not
        // used keeps used false, no order and no miss.
        if (lattice != nullptr && i < lattice->used.size() && lattice->used[i]) {
            r.used = true;
            r.m = lattice->orderM[i];
            if (lattice->dimensions == 2)
                r.n = lattice->orderN[i];
            // The miss is the straight-line distance from the fitted order's position: a miss of 3
            // px across and 4 px down gives 5 px.
            r.miss = std::hypot(lattice->missX[i], lattice->missY[i]);
        }
        records.push_back(r);
    }
    return records;
}

namespace {

// An absent value leaves an empty field, but its comma is still written, so every line has as many
// fields as the header.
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
    // Works only because valuesOf puts zero_order_x_px before zero_order_y_px; without an x value
    // the pair starts with null.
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
            // The pair is written when either tilt is known; with neither, a record that has a
            // spacing still gets [null, null], and one without a spacing gets no key.
            if (v.text || valueOf(second))
                add(angle ? "tilt_deg" : "tilt_u_deg", pair(v.column.c_str(), second));
            else if (valueOf("spacing_um"))
                add(angle ? "tilt_deg" : "tilt_u_deg", "[null, null]");
            continue;
        }
        if (v.column == "tilt2_deg" || v.column == "tilt2_u_deg")
            continue;
        // No column named u_..._um is written as its own key; when u_spots_um has a value, the
        // budget's five parts go into one object, with null for any part missing.
        if (v.column.starts_with("u_") && v.column.ends_with("_um")) {
            if (v.column == "u_spots_um" && v.text)
                add("u_budget_um", "{\"spots\": " + *v.text + ", \"wavelength\": " + valueOf("u_wavelength_um").value_or("null") +
                                       ", \"screen_distance\": " + valueOf("u_screen_distance_um").value_or("null") +
                                       ", \"tilt\": " + valueOf("u_tilt_um").value_or("null") +
                                       ", \"camera\": " + valueOf("u_camera_um").value_or("null") + "}");
            continue;
        }
        // Only values the record has are written, so a failed picture gives little more than its
        // file and error.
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
        // Text values are quoted and escaped, and numbers and the Boolean words are written as
        // they stand.
        add(v.column, v.kind == Kind::Text ? jsonString(*v.text) : *v.text); // a number, true or false
    }
    return line + "}";
}

} // namespace

} // namespace logic
