/*
 * Builds result rows from the three methods and turns them into and out of journal lines and
 * export lines. A journal line is tab-separated name=value fields: the id, a check field holding
 * the CRC-32 of everything else, then time, method, folder, file, the first-file pair when set and
 * every set column of kJournalColumns in table order, with text values backslash-escaped.
 * ParseJournalLine verifies the check, reads the names it knows, skips the others and needs id,
 * time and method. ExportColumns and ExportLine must list their columns in the same order.
 */
#include "logic/result_row.h"

#include "logic/crc32.h"
#include "logic/number_in_text.h"
#include "logic/measurement_record.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <type_traits>
#include <utility>

namespace logic {

namespace {

// The record table's columns a journal line keeps, in their order.
constexpr unsigned kJournalColumns = kPointColumns | kCalibratedPointColumns | kPatternColumns | kProfileColumns |
                                     kCalibrationColumns | kProvenanceColumns | kCameraColumns | kPageColumn;
// Those of an export, after its own; a camera's are the journal's alone.
// The page is among the table's own columns, after the command line's.
constexpr unsigned kExportColumns = kJournalColumns & ~kCameraColumns & ~kPageColumn;

// These are the names lines carry; a value outside the enum gives "", which methodNamed never
// matches.
const char* methodName(ResultMethod method)
{
    switch (method) {
    case ResultMethod::Points: return "points";
    case ResultMethod::Pattern: return "pattern";
    case ResultMethod::Profile: return "profile";
    }
    return "";
}

// Finds a method by writing each one's name, so the two functions stay inverse without a second
// table.
std::optional<ResultMethod> methodNamed(std::string_view name)
{
    for (const ResultMethod method : {ResultMethod::Points, ResultMethod::Pattern, ResultMethod::Profile})
        if (name == methodName(method))
            return method;
    return std::nullopt;
}

// Only backslash, tab, newline and CR are escaped: a value then never holds the tab that separates
// fields or the line break that ends a line. '=' needs no escape because a field splits at its
// first '='.
std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// A trailing lone backslash or an unknown escape such as "\x" makes the whole value unreadable
// instead of being kept as written.
std::optional<std::string> unescaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

constexpr std::string_view kCheckField = "\tcheck=";
constexpr std::size_t kCheckDigits = 8;

std::string checkText(std::uint32_t crc)
{
    char buffer[kCheckDigits + 1];
    // %08x pads with zeros, e.g. 0x1a2b gives "00001a2b", so the field always has kCheckDigits
    // digits.
    std::snprintf(buffer, sizeof buffer, "%08x", unsigned(crc));
    return buffer;
}

// True when the line has no check (an earlier version's) or its check is
// the CRC-32 of the rest of the line.
bool checkHolds(std::string_view line)
{
    // The first "\tcheck=" found is the check field; no escaped value can contain it, since a tab
    // in a value is written as "\t".
    const std::size_t at = line.find(kCheckField);
    if (at == std::string_view::npos)
        return true;
    const std::size_t digits = at + kCheckField.size();
    const std::size_t end = digits + kCheckDigits;
    // The eight digits must end the line or be followed by a tab.
    if (end > line.size() || (end < line.size() && line[end] != '\t'))
        return false;
    const std::optional<std::uint32_t> stated = [&]() -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        const char* first = line.data() + digits;
        // Base 16 accepts either letter case; stop must land just after the eighth digit, so a
        // shorter run of hex digits fails.
        const auto [stop, error] = std::from_chars(first, first + kCheckDigits, value, 16);
        if (error != std::errc() || stop != first + kCheckDigits)
            return std::nullopt;
        return value;
    }();
    // The CRC runs over the line with the check field cut out, first the part before it, then,
    // continuing from that CRC, the part after; this matches how JournalLine computes it.
    return stated && *stated == Crc32(line.substr(end), Crc32(line.substr(0, at)));
}

// Outside CSV, tabs and line breaks become spaces so a value cannot split the row; with ',' the
// quoting is left to CsvField.
std::string exportField(std::string text, char separator)
{
    if (separator != ',') {
        for (char& c : text)
            if (c == '\t' || c == '\n' || c == '\r')
                c = ' ';
        return text;
    }
    return CsvField(text);
}

// Wavelengths go into the row in nanometres through Nanometre; cameraRms is set only when the
// calibration has a camera.
void setCalibration(ResultRow& row, const Calibration& c)
{
    row.calibration = c.name;
    row.screenDistance = c.screenDistance;
    row.uScreenDistance = c.uScreenDistance;
    row.wavelengthNm = Nanometre(c.wavelength);
    row.uWavelengthNm = Nanometre(c.uWavelength);
    if (c.camera)
        row.cameraRms = c.camera->rmsPx;
}

} // namespace

// The distance is Euclidean in pixels, e.g. (0,0) to (3,4) gives 5. The calibrated values come
// from SpacingUnder on the points, while the passed spacing is kept only as the unrounded result.
ResultRow PointsRow(int x1, int y1, int x2, int y2, double spacing, const std::string& result,
                    const Calibration& calibration)
{
    ResultRow row;
    row.method = ResultMethod::Points;
    row.x1 = x1;
    row.y1 = y1;
    row.x2 = x2;
    row.y2 = y2;
    row.distance = std::hypot(double(x2) - x1, double(y2) - y1);
    row.result = result;
    row.unrounded = spacing;
    const CalibratedSpacing under = SpacingUnder(calibration, x1, y1, x2, y2);
    row.calibrated = under.spacing;
    row.uCalibrated = under.uncertainty;
    setCalibration(row, calibration);
    return row;
}

ResultRow PatternRow(const LatticeResult& fitted, const Calibration& calibration)
{
    // The fit is recast under the calibration first, and every value below is taken from that
    // recast result, not from `fitted`.
    const LatticeResult lattice = UnderCalibration(fitted, calibration);
    ResultRow row;
    row.method = ResultMethod::Pattern;
    row.dimensions = lattice.dimensions;
    row.spacing = lattice.spacing;
    row.uSpacing = lattice.uSpacing;
    row.calibrated = row.spacing;
    row.uCalibrated = row.uSpacing;
    // Second-axis values are set only for a two-dimensional lattice, so a one-dimensional row
    // leaves those columns out rather than writing zeros.
    if (lattice.dimensions == 2) {
        row.spacing2 = lattice.spacing2;
        row.uSpacing2 = lattice.uSpacing2;
        row.angle = lattice.angle;
        row.uAngle = lattice.uAngle;
        row.smallAngle2 = lattice.smallAngle2;
    }
    row.smallAngle = lattice.smallAngle;
    row.spotsUsed = lattice.spotsUsed;
    row.spotsLeftOut = lattice.spotsLeftOut;
    row.residual = lattice.residualRms;
    row.zeroX = lattice.originX;
    row.zeroY = lattice.originY;
    // Tilts are set only for the axes the fit fitted; axis 0 fills tilt1 and uTilt1, axis 1 fills
    // tilt2 and uTilt2.
    for (std::size_t axis = 0; axis < 2; ++axis)
        if (lattice.tiltFitted[axis]) {
            (axis == 0 ? row.tilt1 : row.tilt2) = lattice.tiltDeg[axis];
            (axis == 0 ? row.uTilt1 : row.uTilt2) = lattice.uTiltDeg[axis];
        }
    // Always set, so every pattern row has this column.
    row.zeroOrderSeen = lattice.zeroOrderSeen ? "true" : "false";
    row.misfit = lattice.misfit;
    // An empty flag leaves the column out instead of writing an empty text.
    if (!lattice.flag.empty())
        row.flag = lattice.flag;
    const UncertaintyBudget budget = BudgetOf(lattice, calibration);
    row.uSpots = budget.spots;
    row.uWavelength = budget.wavelength;
    row.uScreenDistanceBudget = budget.screenDistance;
    row.uTilt = budget.tilt;
    row.uCamera = budget.camera;
    setCalibration(row, calibration);
    return row;
}

ResultRow ProfileRow(const FringeFit& fit, const Calibration& calibration)
{
    ResultRow row;
    row.method = ResultMethod::Profile;
    row.profileModel = FringeModelName(fit.model);
    // The calibrated value follows the model: none for Periodic, otherwise the slit width, which
    // the separation then replaces for Double.
    if (fit.model != FringeModel::Periodic) {
        row.slitWidth = fit.width;
        row.uSlitWidth = fit.uWidth;
        row.calibrated = fit.width;
        row.uCalibrated = fit.uWidth;
    }
    if (fit.model == FringeModel::Double) {
        row.slitSeparation = fit.separation;
        row.uSlitSeparation = fit.uSeparation;
        row.calibrated = fit.separation;
        row.uCalibrated = fit.uSeparation;
    }
    row.fringePeriod = fit.period;
    row.uFringePeriod = fit.uPeriod;
    // The chi-square per degree of freedom goes into the same misfit column a pattern uses.
    row.misfit = fit.chiSquarePerDof;
    if (const std::string flag = FringeFlagText(fit); !flag.empty())
        row.flag = flag;
    setCalibration(row, calibration);
    return row;
}

namespace {

// Only text columns are escaped; a column without a value gives nothing, so its field is left out.
std::optional<std::string> journalValue(const ResultRow& row, const RecordColumn& column)
{
    std::optional<std::string> text = ColumnText(row, column);
    return text && column.text ? std::optional(escaped(*text)) : text;
}

// Reads `value` into the row's field of `column`; false when it does not read.
bool readValue(ResultRow& row, const RecordColumn& column, std::string_view value)
{
    // Numbers are read as written; a text value must unescape first, or the read fails.
    if (!column.text)
        return ReadColumnText(row, column, value);
    const std::optional<std::string> text = unescaped(value);
    return text && ReadColumnText(row, column, *text);
}

} // namespace

// The fields after the id are built first so the check can be computed over the id and them, then
// placed between the two.
std::string JournalLine(const ResultRow& row)
{
    const std::string id = "id=" + std::to_string(row.id);
    std::string line = "\ttime=" + UtcText(row.timeMs) + "\tmethod=" + methodName(row.method) +
                       "\tfolder=" + escaped(row.folder) + "\tfile=" + escaped(row.file);
    // The first-file pair is written only when firstFile is set, and then both fields together.
    if (!row.firstFile.empty())
        line += "\tfirst_folder=" + escaped(row.firstFolder) + "\tfirst_file=" + escaped(row.firstFile);
    for (const RecordColumn& column : RecordColumnTable()) {
        if (!(column.group & kJournalColumns))
            continue;
        if (const std::optional<std::string> value = journalValue(row, column)) {
            line += '\t';
            line += column.name;
            line += '=';
            line += *value;
        }
    }
    return id + std::string(kCheckField) + checkText(Crc32(line, Crc32(id))) + line;
}

// Reads only the leading id, without checking the CRC, e.g. "id=42\tcheck=..." gives 42; a line
// that does not start with "id=" gives nothing.
std::optional<std::uint64_t> JournalLineId(std::string_view line)
{
    if (!line.starts_with("id="))
        return std::nullopt;
    line.remove_prefix(3);
    return NumberInText<std::uint64_t>(line.substr(0, line.find('\t')));
}

std::optional<ResultRow> ParseJournalLine(std::string_view line)
{
    // A line whose check is wrong is refused whole; a line with no check field is read.
    if (!checkHolds(line))
        return std::nullopt;
    ResultRow row;
    bool hasId = false, hasTime = false, hasMethod = false;
    std::size_t next = 0; // names come in the order written: the next is tried first
    while (!line.empty()) {
        const std::size_t end = line.find('\t');
        const std::string_view field = line.substr(0, end);
        // A trailing tab leaves an empty rest and ends the loop, so it adds no empty field.
        line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
        const std::size_t equals = field.find('=');
        // Any field without '=' refuses the line, including the empty field two tabs in a row
        // make.
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = field.substr(0, equals);
        const std::string_view value = field.substr(equals + 1);
        // The check field falls through to the column search, matches no column and is skipped; a
        // repeated name overwrites the earlier value.
        if (key == "id") {
            const std::optional<std::uint64_t> id = NumberInText<std::uint64_t>(value);
            if (!id)
                return std::nullopt;
            row.id = *id;
            hasId = true;
        } else if (key == "time") {
            const std::optional<std::int64_t> time = ParseUtcText(value);
            if (!time)
                return std::nullopt;
            row.timeMs = *time;
            hasTime = true;
        } else if (key == "method") {
            const std::optional<ResultMethod> method = methodNamed(value);
            if (!method)
                return std::nullopt;
            row.method = *method;
            hasMethod = true;
        } else if (key == "folder" || key == "file" || key == "first_folder" || key == "first_file") {
            std::optional<std::string> text = unescaped(value);
            if (!text)
                return std::nullopt;
            (key == "folder" ? row.folder : key == "file" ? row.file : key == "first_folder" ? row.firstFolder : row.firstFile) =
                std::move(*text);
        } else {
            // With their names' lengths, so that a name is compared without
            // measuring it again on every line.
            static const std::vector<std::pair<std::string_view, const RecordColumn*>> columns = [] {
                std::vector<std::pair<std::string_view, const RecordColumn*>> kept;
                for (const RecordColumn& column : RecordColumnTable())
                    if (column.group & kJournalColumns)
                        kept.emplace_back(column.name, &column);
                return kept;
            }();
            // The search starts after the column matched last, so fields in table order are each
            // found at the first try; a name out of order is still found by wrapping round.
            for (std::size_t tried = 0; tried < columns.size(); ++tried) {
                const auto& [name, named] = columns[(next + tried) % columns.size()];
                if (key != name)
                    continue;
                const RecordColumn& column = *named;
                next = (next + tried + 1) % columns.size();
                // A known name whose value does not read refuses the whole line.
                if (!readValue(row, column, value))
                    return std::nullopt;
                break;
            }
            // A name this version does not know is a later version's
            // addition: the rest of the row still reads.
        }
    }
    // Folder and file may be missing; id, time and method may not.
    if (!hasId || !hasTime || !hasMethod)
        return std::nullopt;
    return row;
}

// Returns the raw, still-escaped value of the first field named exactly `name`; "file" does not
// match "files=..." because the character after the name must be '='.
std::optional<std::string_view> JournalField(std::string_view line, std::string_view name)
{
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t end = std::min(line.find('\t', at), line.size());
        const std::string_view field = line.substr(at, end - at);
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == '=')
            return field.substr(name.size() + 1);
        at = end + 1;
    }
    return std::nullopt;
}

// Unescapes a value taken from JournalField; nothing when an escape is invalid.
std::optional<std::string> JournalText(std::string_view written)
{
    return unescaped(written);
}

// Tells a later version's row from a damaged line: it needs a holding check, an id, a readable
// time and a well-formed method name this version does not know. "method=spectrum" passes;
// "method=Points" or a missing time does not.
bool IsLaterVersionsRow(std::string_view line)
{
    if (!checkHolds(line) || !JournalLineId(line))
        return false;
    bool hasTime = false;
    std::string_view method;
    while (!line.empty()) {
        const std::size_t end = line.find('\t');
        const std::string_view field = line.substr(0, end);
        line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
        if (field.starts_with("time="))
            hasTime = hasTime || ParseUtcText(field.substr(5)).has_value();
        else if (field.starts_with("method=") && method.empty())
            method = field.substr(7);
    }
    // A method's name as this version writes them: lower-case letters, digits and _.
    const bool named = !method.empty() && std::all_of(method.begin(), method.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    return hasTime && named && !methodNamed(method);
}

std::vector<std::string> ExportColumns()
{
    std::vector<std::string> columns{"time", "folder", "method", "file"};
    for (const RecordColumn& column : RecordColumnTable())
        if (column.group & kExportColumns)
            columns.push_back(column.name);
    columns.push_back("error");
    // The table's own, after the command line's.
    columns.push_back("first_folder");
    columns.push_back("first_file");
    columns.push_back("page");
    return columns;
}

std::string ExportHeader(char separator)
{
    std::string line;
    for (const std::string& column : ExportColumns())
        line += (line.empty() ? "" : std::string(1, separator)) + column;
    return line;
}

std::string ExportLine(const ResultRow& row, char separator, const ShownNameOf& shown)
{
    std::string line = UtcText(row.timeMs);
    // Each value is added after a separator, so only the time stands at the start without one.
    auto add = [&](std::string text) { line += separator + exportField(std::move(text), separator); };
    add(shown(row.folder));
    add(methodName(row.method));
    add(shown(row.file));
    for (const RecordColumn& column : RecordColumnTable())
        if (column.group & kExportColumns)
            add(ColumnText(row, column).value_or(std::string()));
    add({}); // a kept row has no error
    // Both first-file cells depend on firstFile alone.
    add(row.firstFile.empty() ? std::string() : shown(row.firstFolder));
    add(row.firstFile.empty() ? std::string() : shown(row.firstFile));
    // The page is written here, not in the table loop, because kExportColumns leaves kPageColumn
    // out.
    add(row.page ? std::to_string(*row.page) : std::string());
    return line;
}

// Formats milliseconds since the Unix epoch as UTC to the millisecond. Flooring to days keeps
// negative times on the right day: -1 gives 23:59:59.999 of the day before the epoch.
std::string UtcText(std::int64_t timeMs)
{
    using namespace std::chrono;
    const sys_time<milliseconds> time{milliseconds(timeMs)};
    const sys_days day = floor<days>(time);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> clock{time - day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()), int(clock.subseconds().count()));
    return buffer;
}

// The inverse of UtcText for its exact format only: no other length, offset or leap second is
// read.
std::optional<std::int64_t> ParseUtcText(std::string_view text)
{
    // Exactly YYYY-MM-DDTHH:MM:SS.mmmZ.
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != '.' || text[23] != 'Z')
        return std::nullopt;
    for (const std::size_t at : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18, 20, 21, 22})
        if (text[at] < '0' || text[at] > '9')
            return std::nullopt;
    auto part = [&](std::size_t at, std::size_t length) { return NumberInText<int>(text.substr(at, length)); };
    const auto y = part(0, 4), mo = part(5, 2), d = part(8, 2), h = part(11, 2), mi = part(14, 2), s = part(17, 2),
               ms = part(20, 3);
    if (!y || !mo || !d || !h || !mi || !s || !ms || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
    // Field ranges are checked above; the calendar check here also refuses a 29 February outside a
    // leap year and days past a month's end.
    if (!date.ok())
        return std::nullopt;
    const auto time = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) + milliseconds(*ms);
    // Milliseconds since the epoch, so UtcText of the result gives back the same text.
    return time.time_since_epoch().count();
}

} // namespace logic
