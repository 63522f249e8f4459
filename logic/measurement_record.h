#pragma once
// One picture's measurement as a record of named values, written as a CSV
// line or a JSON object on one line: the command line's output, and the
// column names that an export of results uses too. Numbers are written
// locale-independently in their shortest exact form. Standard library only.

#include "logic/calibration.h"
#include "logic/lattice_fit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace logic {

struct PointsMeasurement {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double distance = 0;  // px
    double spacing = 0;   // micrometre, unrounded
    std::string result;   // the five-decimal text, "5.75273"
};

struct MeasurementRecord {
    std::string file;  // as shown to the user (odd bytes as \xNN, backslashes doubled), UTF-8
    std::optional<PointsMeasurement> points;
    std::optional<CalibratedSpacing> calibratedPoints; // the points under the calibration
    std::optional<LatticeResult> pattern;              // its uncertainties include the calibration's
    std::optional<Calibration> calibration; // its name shown as the file is
    std::string warning; // what is doubtful of a measurement given all the same; empty: nothing
    std::string error; // what went wrong; empty on success
};

// What a run of records holds: the same columns for every record.
struct RecordLayout {
    bool points = false;
    bool pattern = false;
    bool calibration = false; // a calibration was named
    bool warnings = false;    // a record may carry a warning (points given)
};

std::vector<std::string> RecordColumns(const RecordLayout& layout);
std::string CsvHeader(const RecordLayout& layout);
// A field left empty where the record has no value for its column.
std::string CsvLine(const MeasurementRecord& record, const RecordLayout& layout);
// Only the values the record has: a failed picture gives file and error.
std::string JsonLine(const MeasurementRecord& record, const RecordLayout& layout);

// A CSV field (RFC 4180): quoted, with its quotes doubled, when it holds a
// comma, a quote or a line end.
std::string CsvField(const std::string& text);

// The shortest text that reads back as exactly `value`; "nan" and "inf"
// never appear (JSON has no such numbers): those give "null".
std::string NumberText(double value);
// A value in micrometre as nanometre and back: the decimal that a value's
// shortest text stands for, times 1000 (or divided by it), rounded once,
// so that 0.6328 um is 632.8 nm and not 632.8000000000001.
double Nanometre(double micrometre);
double Micrometre(double nanometre);

} // namespace logic
