// The one table of record columns: what the command line writes, the
// journal keeps and the export gives are the same values under the same
// names in the same text.

#include "logic/measurement_record.h"
#include "logic/record_columns.h"
#include "logic/result_row.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A row with every column of these groups given a value of its own.
logic::ResultRow everyValue(unsigned groups)
{
    // The row has a fixed id, time and file. Each selected column then gets a value unlike any
    // other: alternating true and false, "t\t" plus the column's name for text so a tab must
    // survive, -i for integers and i.1 for other numbers.
    logic::ResultRow row;
    row.id = 3;
    row.timeMs = 1797492603123;
    row.file = "a.bmp";
    int i = 0;
    for (const logic::RecordColumn& column : logic::RecordColumnTable()) {
        if (!(column.group & groups))
            continue;
        ++i;
        const std::string text = column.yesNo ? (i % 2 ? "true" : "false")
                                 : column.text ? std::string("t\t") + column.name
                                 : column.integer ? std::to_string(-i)
                                                  : std::to_string(i) + ".1";
        // Each made-up text must be accepted by the column's own reader.
        EXPECT_TRUE(logic::ReadColumnText(row, column, text)) << column.name;
    }
    return row;
}

// The fields of a CSV line without quotes, by the header's names.
std::map<std::string, std::string> byName(const std::string& header, const std::string& line, char separator)
{
    // Splitting starts from one empty field, so n separators give n + 1 fields and an empty line
    // gives one empty field.
    auto split = [separator](const std::string& text) {
        std::vector<std::string> fields(1);
        for (const char c : text) {
            if (c == separator)
                fields.emplace_back();
            else
                fields.back().push_back(c);
        }
        return fields;
    };
    const std::vector<std::string> names = split(header), values = split(line);
    EXPECT_EQ(names.size(), values.size()) << line;
    std::map<std::string, std::string> fields;
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        fields[names[i]] = values[i];
    return fields;
}

} // namespace

TEST(RecordColumns, EveryValueAJournalKeepsReadsBack)
{
    // The journal keeps camera columns too, which the export below leaves out.
    const unsigned kept = logic::kPointColumns | logic::kCalibratedPointColumns | logic::kPatternColumns |
                          logic::kCalibrationColumns | logic::kProvenanceColumns | logic::kCameraColumns;
    const logic::ResultRow row = everyValue(kept);
    const std::string line = logic::JournalLine(row);
    for (const logic::RecordColumn& column : logic::RecordColumnTable()) {
        if (column.group & kept) {
            EXPECT_TRUE(logic::JournalField(line, column.name)) << column.name << " in " << line;
        }
    }
    // Parsing the journal line must rebuild the row exactly, so every column's text must read back
    // to its value.
    const std::optional<logic::ResultRow> read = logic::ParseJournalLine(line);
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(*read, row) << line;
}

TEST(RecordColumns, TheExportWritesEachValueAsTheTableDoes)
{
    const unsigned exported = logic::kPointColumns | logic::kCalibratedPointColumns | logic::kPatternColumns |
                              logic::kCalibrationColumns | logic::kProvenanceColumns;
    const logic::ResultRow row = everyValue(exported);
    const std::map<std::string, std::string> fields =
        byName(logic::ExportHeader('\t'), logic::ExportLine(row, '\t', [](const std::string& s) { return s; }), '\t');
    for (const logic::RecordColumn& column : logic::RecordColumnTable()) {
        if (!(column.group & exported))
            continue;
        const auto field = fields.find(column.name);
        ASSERT_NE(field, fields.end()) << column.name;
        std::string text = logic::ColumnText(row, column).value_or("");
        // The expected text has its tabs turned to spaces, as a value must be written when tab is
        // the separator.
        for (char& c : text)
            c = c == '\t' ? ' ' : c;
        EXPECT_EQ(field->second, text) << column.name;
    }
}

// A pattern measured on the command line and the same pattern kept in the
// results table: every value they share reads the same, to the last digit.
TEST(RecordColumns, AMeasuredPatternAndItsRowAgree)
{
    logic::LatticeResult lattice;
    lattice.dimensions = 2;
    // The values carry binary tails such as 0.1 + 0.2, 1/3 and 1/7, so any rounding in either
    // writer shows up as a different text.
    lattice.spacing = 10.89185057835532;
    lattice.uSpacing = 0.1 + 0.2;
    lattice.uSpacingSpots = 0.1 + 0.2;
    lattice.spacing2 = 20.000000000000004;
    lattice.uSpacing2 = 1.0 / 3;
    lattice.angle = 89.99999999999999;
    lattice.uAngle = 0.01;
    lattice.smallAngle = 10.9;
    lattice.smallAngle2 = 20.1;
    lattice.spotsUsed = 9;
    lattice.spotsLeftOut = 2;
    lattice.residualRms = 0.07;
    lattice.originX = 321.125;
    lattice.originY = 1.0 / 7;
    lattice.tiltDeg = {1.5, 2.0 / 3};
    lattice.uTiltDeg = {0.125, 0.25};
    lattice.tiltFitted = {true, true};
    lattice.misfit = 1.25;
    logic::Calibration calibration = logic::DefaultCalibration();
    calibration.name = "bench";
    // The wavelength gets a relative uncertainty of 1e-4 and the screen distance one of 1/3000.
    calibration.uWavelength = calibration.wavelength * 1e-4;
    calibration.uScreenDistance = calibration.screenDistance / 3e3;

    logic::MeasurementRecord record;
    record.file = "g.bmp";
    record.pattern = logic::UnderCalibration(lattice, calibration);
    record.calibration = calibration;
    const logic::RecordLayout layout{false, true, true};
    const std::map<std::string, std::string> measured = byName(logic::CsvHeader(layout), logic::CsvLine(record, layout), ',');

    // The table row is built from the same lattice and calibration as the command line's record.
    logic::ResultRow row = logic::PatternRow(lattice, calibration);
    row.file = "g.bmp";
    const std::map<std::string, std::string> exported =
        byName(logic::ExportHeader(','), logic::ExportLine(row, ',', [](const std::string& s) { return s; }), ',');
    int shared = 0;
    for (const auto& [name, value] : measured) {
        if (!exported.count(name))
            continue;
        ++shared;
        EXPECT_EQ(exported.at(name), value) << name;
    }
    // The spacing is written with all seventeen significant digits of the value set above.
    EXPECT_EQ(measured.at("spacing_um"), "10.89185057835532");
    // Every column the command line writes also appears in the export.
    EXPECT_EQ(shared, int(measured.size()));
}
