// Rows of the results table: written to the journal and read back exactly
// (names with any bytes, every value), lines that cannot be read, the
// export's columns and values read back by an RFC 4180 reader, the time's
// text, and the summary against a reference in extended precision.

#include "logic/crc32.h"
#include "logic/measurement_record.h"
#include "logic/result_row.h"
#include "logic/result_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

logic::ResultRow pointsRow()
{
    logic::ResultRow row;
    row.id = 18446744073709551615ull;
    row.timeMs = 1797492603123; // 2026-12-17T07:30:03.123Z
    row.folder = "/home/lab/r\xe9seau\\photos";
    row.file = "spot\t1\n\"a, b\".bmp";
    row.x1 = 100;
    row.y1 = -7;
    row.x2 = 250;
    row.y2 = 2147483647;
    row.distance = 0.1 + 0.2;
    row.result = "5.75273";
    row.unrounded = 5.752731904622511;
    row.calibrated = 10.540123456789012;
    row.uCalibrated = 0.028;
    row.calibration = "bench\tlaser";
    row.screenDistance = 2581.8130000000001;
    row.uScreenDistance = 0.018;
    row.wavelengthNm = 632.8;
    row.uWavelengthNm = 0;
    return row;
}

logic::ResultRow patternRow()
{
    logic::ResultRow row;
    row.id = 7;
    row.timeMs = -1; // 1969-12-31T23:59:59.999Z
    row.method = logic::ResultMethod::Pattern;
    row.folder = "/";
    row.file = "\xe5\x9c\x96.bmp";
    row.calibrated = row.spacing = 10.891830000000001;
    row.uCalibrated = row.uSpacing = 3.1e-5;
    row.dimensions = 2;
    row.spacing2 = 20.5;
    row.uSpacing2 = 1e-300;
    row.angle = 89.999999999999986;
    row.uAngle = 0.01;
    row.smallAngle = 10.89;
    row.smallAngle2 = 20.49;
    row.spotsUsed = 9;
    row.spotsLeftOut = 1;
    row.residual = 0.0123;
    row.zeroX = 321.5;
    row.zeroY = 240.25;
    row.calibration = "default";
    return row;
}

// A pair whose first point was pressed on another picture.
logic::ResultRow pairOnTwoPictures()
{
    logic::ResultRow row = pointsRow();
    row.firstFolder = "/home/lab/first\tfolder";
    row.firstFile = "diffraction\n\xff.bmp";
    return row;
}

// A frame frozen in the live window: the camera's name, serial, exposure
// and gain with the pattern's values.
logic::ResultRow frozenFrame()
{
    logic::ResultRow row = patternRow();
    row.camera = "Aravis Fake\tGV";
    row.cameraSerial = "GV01";
    row.exposureUs = 10000;
    row.gainDb = 0.5;
    return row;
}

// A pattern measured in the windows on a file: where it came from.
logic::ResultRow measuredOnAFile()
{
    logic::ResultRow row = patternRow();
    logic::Provenance provenance;
    provenance.sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    provenance.bytes = 18446744073709551615ull >> 1;
    provenance.modified = "2026-12-17T07:30:03.123Z";
    provenance.version = "1.2.3";
    provenance.calibration = "ignored: the row has its calibration";
    provenance.calibrationSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    logic::SetProvenance(row, provenance, "red");
    return row;
}

TEST(ResultRow, JournalLinesReadBackExactly)
{
    for (const logic::ResultRow& row :
         {pointsRow(), patternRow(), logic::ResultRow{}, pairOnTwoPictures(), frozenFrame(), measuredOnAFile()}) {
        const std::string line = logic::JournalLine(row);
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(logic::JournalLineId(line), row.id) << line;
        const std::optional<logic::ResultRow> read = logic::ParseJournalLine(line);
        ASSERT_TRUE(read.has_value()) << line;
        EXPECT_EQ(*read, row) << line;
    }
}

// A row measured on page 3 of a stack says so in its journal line and
// its export; a row of a file of one page has no page.
TEST(ResultRow, ThePageOfAStackIsKept)
{
    logic::ResultRow row = patternRow();
    row.page = 3;
    const std::string line = logic::JournalLine(row);
    EXPECT_NE(line.find("\tpage=3"), std::string::npos) << line;
    EXPECT_EQ(logic::ParseJournalLine(line), row);
    EXPECT_EQ(logic::JournalLine(patternRow()).find("page="), std::string::npos);
    const auto same = [](const std::string& bytes) { return bytes; };
    const std::string exported = logic::ExportLine(row, ',', same);
    EXPECT_EQ(exported.substr(exported.rfind(',') + 1), "3") << exported;
    const std::string single = logic::ExportLine(patternRow(), ',', same);
    EXPECT_EQ(single.back(), ',') << single;
}

TEST(ResultRow, LinesThatCannotBeReadAreRefused)
{
    const std::string good = logic::JournalLine(pointsRow());
    const std::string cases[] = {
        "",
        "garbage",
        "\x01\x02\xff\xfe",
        good.substr(good.find('\t') + 1),                        // no id
        "id=1\tmethod=points",                                   // no time
        "id=1\ttime=2026-12-17T07:30:03.123Z",                   // no method
        "id=1\ttime=2026-12-17T07:30:03.123Z\tmethod=magic",
        "id=x\ttime=2026-12-17T07:30:03.123Z\tmethod=points",
        "id=1\ttime=2026-02-30T07:30:03.123Z\tmethod=points",    // no such day
        "id=1\ttime=2026-12-17 07:30:03\tmethod=points",
        "id=1\ttime=2026-12-17T07:30:03.123Z\tmethod=points\tx1=1.5",
        "id=1\ttime=2026-12-17T07:30:03.123Z\tmethod=points\tdistance_px=nan",
        "id=1\ttime=2026-12-17T07:30:03.123Z\tmethod=points\tdistance_px=12 ",
        "id=1\ttime=2026-12-17T07:30:03.123Z\tmethod=points\tfile=a\\qb",
        "id=1\ttime=2026-12-17T07:30:03.123Z\tmethod=points\tfile=a\\",
        "id=1\ttime=2026-12-17T07:30:03.123Z\tmethod=points\tnoequals",
    };
    for (const std::string& line : cases)
        EXPECT_FALSE(logic::ParseJournalLine(line).has_value()) << line;
}

// A line with its check made anew over all of it, as the version that
// wrote it would have.
std::string checkedAnew(const std::string& line)
{
    const std::size_t at = line.find("\tcheck=");
    const std::string id = line.substr(0, at), rest = line.substr(at + 15);
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", unsigned(logic::Crc32(rest, logic::Crc32(id))));
    return id + "\tcheck=" + digits + rest;
}

TEST(ResultRow, ALaterVersionsNamesAreSkipped)
{
    const std::string line = checkedAnew(logic::JournalLine(pointsRow()) + "\tsharpness=0.5\tnote=anything");
    const std::optional<logic::ResultRow> read = logic::ParseJournalLine(line);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, pointsRow());
}

// A line torn anywhere by a killed program, and ended by the next append,
// is never a row; nor is a line whose bytes changed.
TEST(ResultRow, ATornOrChangedLineFailsItsCheck)
{
    for (const logic::ResultRow& row : {pointsRow(), patternRow()}) {
        const std::string line = logic::JournalLine(row);
        EXPECT_EQ(line.find("\tcheck="), line.find('\t')) << "the check is the second field: " << line;
        for (std::size_t cut = 1; cut < line.size(); ++cut)
            EXPECT_FALSE(logic::ParseJournalLine(line.substr(0, cut)).has_value()) << line.substr(0, cut);
        for (const std::size_t at : {std::size_t(3), line.find("\tcheck=") + 9, line.find("time=") + 20, line.size() - 1}) {
            std::string changed = line;
            changed[at] = changed[at] == '1' ? '2' : '1';
            EXPECT_FALSE(logic::ParseJournalLine(changed).has_value()) << changed;
        }
    }
}

// An earlier version's line has no check and reads as it always did; an
// earlier version reads this version's lines past the check (as a name
// it does not know), and finds their id first.
TEST(ResultRow, LinesWithoutACheckReadAsBefore)
{
    const std::string line = logic::JournalLine(pointsRow());
    const std::size_t at = line.find("\tcheck=");
    const std::string earlier = line.substr(0, at) + line.substr(at + 15);
    EXPECT_EQ(earlier.find("check"), std::string::npos) << earlier;
    const std::optional<logic::ResultRow> read = logic::ParseJournalLine(earlier);
    ASSERT_TRUE(read.has_value()) << earlier;
    EXPECT_EQ(*read, pointsRow());
    EXPECT_EQ(logic::JournalLineId(line), pointsRow().id);
}

// A later version's method: kept as it is, never read as a row nor damage.
TEST(ResultRow, ALaterVersionsMethodIsToldFromDamage)
{
    // Lines as a later version writes them: its check over its own bytes.
    auto checked = [](const std::string& rest) {
        const std::string id = "id=12";
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", unsigned(logic::Crc32(rest, logic::Crc32(id))));
        return id + "\tcheck=" + digits + rest;
    };
    struct Case {
        const char* name;
        std::string line;
        bool later;
    };
    const Case cases[] = {
        {"a later method", checked("\ttime=2026-12-17T07:30:03.123Z\tmethod=ring_fit\tradius_px=12.5\tnew=a=b"), true},
        {"a later method without a check", "id=12\ttime=2026-12-17T07:30:03.123Z\tmethod=ring_fit\tx=1", true},
        {"its check fails", checked("\ttime=2026-12-17T07:30:03.123Z\tmethod=ring_fit").replace(5 + 7, 1, "z"), false},
        {"torn", checked("\ttime=2026-12-17T07:30:03.123Z\tmethod=ring_fit\tradius_px=12.5").substr(0, 60), false},
        {"no time", checked("\tmethod=ring_fit"), false},
        {"no id", "time=2026-12-17T07:30:03.123Z\tmethod=ring_fit", false},
        {"a method that is no name", checked("\ttime=2026-12-17T07:30:03.123Z\tmethod=\x01\xfe"), false},
        {"no method", checked("\ttime=2026-12-17T07:30:03.123Z"), false},
        {"this version's method", logic::JournalLine(pointsRow()), false},
        {"garbage", "\x01\xfe garbage", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logic::IsLaterVersionsRow(c.line), c.later) << c.name << ": " << c.line;
        EXPECT_FALSE(c.later && logic::ParseJournalLine(c.line).has_value()) << c.name;
    }
}

TEST(Crc32, KnownValues)
{
    EXPECT_EQ(logic::Crc32(""), 0u);
    EXPECT_EQ(logic::Crc32("123456789"), 0xCBF43926u);
    const std::string text = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(logic::Crc32(text), 0x414FA339u);
    // In pieces as at once, whatever the split.
    for (std::size_t at = 0; at <= text.size(); ++at)
        EXPECT_EQ(logic::Crc32(std::string_view(text).substr(at), logic::Crc32(std::string_view(text).substr(0, at))),
                  0x414FA339u);
}

TEST(ResultRow, TimesAsUtcText)
{
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    const Case cases[] = {{0, "1970-01-01T00:00:00.000Z"},
                          {-1, "1969-12-31T23:59:59.999Z"},
                          {1797492603123, "2026-12-17T07:30:03.123Z"},
                          {951782400000, "2000-02-29T00:00:00.000Z"},
                          {253402300799999, "9999-12-31T23:59:59.999Z"}};
    for (const Case& c : cases) {
        EXPECT_EQ(logic::UtcText(c.ms), c.text);
        EXPECT_EQ(logic::ParseUtcText(c.text), c.ms) << c.text;
    }
}

// An RFC 4180 reader: fields, quoted or not, of records ended by CRLF or LF.
std::vector<std::vector<std::string>> readCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> records(1);
    std::string field;
    bool quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            records.back().push_back(field);
            field.clear();
            wasQuoted = false;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            records.back().push_back(field);
            field.clear();
            wasQuoted = false;
            records.emplace_back();
        } else {
            field += c;
        }
    }
    if (records.back().empty())
        records.pop_back();
    return records;
}

TEST(ResultRow, ExportReadsBackEveryValue)
{
    // The command line's names, in its order, follow the table's own.
    const std::vector<std::string> columns = logic::ExportColumns();
    logic::RecordLayout layout{true, true, true};
    layout.provenance = true;
    const std::vector<std::string> command = logic::RecordColumns(layout);
    ASSERT_EQ(columns.size(), command.size() + 6);
    EXPECT_EQ((std::vector<std::string>(columns.begin(), columns.begin() + 3)),
              (std::vector<std::string>{"time", "folder", "method"}));
    EXPECT_EQ(std::vector<std::string>(columns.begin() + 3, columns.end() - 3), command);
    // Then the first point's picture, where it was another, and the page
    // of a file of several.
    EXPECT_EQ(std::vector<std::string>(columns.end() - 3, columns.end()),
              (std::vector<std::string>{"first_folder", "first_file", "page"}));

    const auto shown = [](const std::string& bytes) { return bytes == "/home/lab/r\xe9seau\\photos" ? std::string("/home/lab/r\\xE9seau\\photos") : bytes; };
    const logic::ResultRow rows[] = {pointsRow(), patternRow(), pairOnTwoPictures()};
    std::string text = logic::ExportHeader(',') + "\r\n";
    for (const logic::ResultRow& row : rows)
        text += logic::ExportLine(row, ',', shown) + "\r\n";
    const std::vector<std::vector<std::string>> read = readCsv(text);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0], columns);
    for (std::size_t r = 0; r < 3; ++r) {
        ASSERT_EQ(read[r + 1].size(), columns.size()) << r;
        const logic::ResultRow& row = rows[r];
        auto value = [&](const std::string& name) {
            for (std::size_t i = 0; i < columns.size(); ++i)
                if (columns[i] == name)
                    return read[r + 1][i];
            ADD_FAILURE() << name;
            return std::string();
        };
        auto number = [&](const std::string& name) { return std::strtod(value(name).c_str(), nullptr); };
        EXPECT_EQ(value("time"), logic::UtcText(row.timeMs));
        EXPECT_EQ(value("folder"), shown(row.folder));
        EXPECT_EQ(value("file"), row.file);
        EXPECT_EQ(value("method"), r == 1 ? "pattern" : "points");
        EXPECT_EQ(value("error"), "");
        EXPECT_EQ(value("first_folder"), r == 2 ? shown(row.firstFolder) : "");
        EXPECT_EQ(value("first_file"), r == 2 ? row.firstFile : "");
        EXPECT_EQ(value("page"), row.page ? std::to_string(*row.page) : "");
        if (r != 1) {
            EXPECT_EQ(value("result"), "5.75273");
            EXPECT_EQ(value("y2"), "2147483647");
            EXPECT_EQ(number("distance_px"), *row.distance);
            EXPECT_EQ(number("result_unrounded_um"), *row.unrounded);
            EXPECT_EQ(number("calibrated_um"), *row.calibrated);
            EXPECT_EQ(number("L_px"), *row.screenDistance);
            EXPECT_EQ(value("calibration"), "bench\tlaser");
            EXPECT_EQ(value("spacing_um"), "");
        } else {
            EXPECT_EQ(value("x1"), "");
            EXPECT_EQ(number("spacing_um"), *row.spacing);
            EXPECT_EQ(number("spacing2_u_um"), *row.uSpacing2);
            EXPECT_EQ(number("angle_deg"), *row.angle);
            EXPECT_EQ(value("spots_used"), "9");
        }
    }
    // Tab-separated: one line a row, every field in its column.
    const std::string tsv = logic::ExportLine(pointsRow(), '\t', shown);
    EXPECT_EQ(tsv.find('\n'), std::string::npos);
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\t') + 1, std::ptrdiff_t(columns.size()));
}

// The export writes a number as the command line's records do: the
// shortest text that reads back exactly, not seventeen digits.
TEST(ResultExport, WritesTheShortestExactNumber)
{
    const auto shown = [](const std::string& bytes) { return bytes; };
    const std::vector<std::string> columns = logic::ExportColumns();
    const auto at = std::find(columns.begin(), columns.end(), "result_unrounded_um") - columns.begin();
    for (const double value : {10.89185057835532, 0.1, 5.75273, 1e-7, 123456789.125, -0.0625}) {
        logic::ResultRow row = pointsRow();
        row.unrounded = value;
        const std::vector<std::vector<std::string>> read = readCsv(logic::ExportLine(row, ',', shown) + "\r\n");
        ASSERT_EQ(read.size(), 1u);
        ASSERT_EQ(read[0].size(), columns.size());
        EXPECT_EQ(read[0][std::size_t(at)], logic::NumberText(value)) << value;
        EXPECT_EQ(std::strtod(read[0][std::size_t(at)].c_str(), nullptr), value);
    }
    logic::ResultRow row = pointsRow();
    row.unrounded = 10.89185057835532;
    EXPECT_NE(logic::ExportLine(row, ',', shown).find(",10.89185057835532,"), std::string::npos);
}

TEST(ResultSummary, MatchesAnExtendedPrecisionReference)
{
    std::vector<std::vector<double>> sets{
        {5.75273},
        {1, 2, 3, 4},
        {-3.5, 1e-3, 7.25, 7.25},
    };
    // Many nearly equal values: the spread is ten digits below the mean.
    std::vector<double> close;
    for (int i = 0; i < 10000; ++i)
        close.push_back(5.752731904 + 1e-10 * double((i * 7919) % 1013) - 5e-8);
    sets.push_back(close);
    std::vector<double> wide;
    for (int i = 0; i < 1000; ++i)
        wide.push_back(std::ldexp(1.0 + i % 17, i % 40 - 20));
    sets.push_back(wide);
    for (const std::vector<double>& values : sets) {
        long double sum = 0;
        for (const double v : values)
            sum += v;
        const long double mean = sum / values.size();
        long double squares = 0;
        for (const double v : values)
            squares += (v - mean) * (v - mean);
        const long double deviation = values.size() > 1 ? std::sqrt(squares / (values.size() - 1)) : 0;
        // At once, and as values come and go: others added and taken out again.
        logic::RunningSummary running;
        for (const double v : values) {
            running.Add(v);
            running.Add(v * 3 + 1);
        }
        for (const double v : values)
            running.Remove(v * 3 + 1);
        // And in two parts (every other value), taken together.
        logic::RunningSummary parts[2];
        for (std::size_t i = 0; i < values.size(); ++i)
            parts[i % 2].Add(values[i]);
        parts[1].Merge(parts[0]);
        for (const logic::ValueSummary& s : {logic::Summarise(values), running.Summary(), parts[1].Summary()}) {
            auto near = [](double got, long double want) {
                return std::fabs((long double)got - want) <= 1e-12L * std::fabs(want) + 1e-300L;
            };
            EXPECT_EQ(s.count, values.size());
            EXPECT_TRUE(near(s.mean, mean)) << s.mean << " " << (double)mean;
            EXPECT_TRUE(near(s.deviation, deviation)) << s.deviation << " " << (double)deviation;
            EXPECT_TRUE(near(s.meanError, deviation / std::sqrt((long double)values.size())));
        }
        // The least and greatest as added; taking one out says they are lost.
        logic::RunningSummary exact;
        for (const double v : values)
            exact.Add(v);
        EXPECT_EQ(exact.Summary().least, *std::min_element(values.begin(), values.end()));
        EXPECT_EQ(exact.Summary().greatest, *std::max_element(values.begin(), values.end()));
        EXPECT_EQ(logic::Summarise(values).least, exact.Summary().least);
        EXPECT_EQ(logic::Summarise(values).greatest, exact.Summary().greatest);
        if (values.size() > 2) {
            EXPECT_FALSE(exact.Remove(*std::max_element(values.begin(), values.end())));
        }
    }
    EXPECT_EQ(logic::Summarise({}).count, 0u);
    EXPECT_EQ(logic::RunningSummary().Summary().count, 0u);
}

} // namespace
