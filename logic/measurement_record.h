#pragma once
// One picture's measurement as a record of named values, written as a CSV
// line or a JSON object on one line: the command line's output. Its
// columns are the record table's (logic/record_columns.h), before them the
// file and a spot's own where a record is a spot. Numbers are written
// locale-independently in their shortest exact form. Standard library only.

#include "logic/calibration.h"
#include "logic/lattice_fit.h"
#include "logic/spot_fit.h"
#include "logic/fringe_fit.h"
#include "logic/fringe_profile.h"
#include "logic/record_columns.h"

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

// Where a record came from, so that a result can be checked against its
// source: the photo file as it was read, the program, the set-up, and the
// fit settings that were not the defaults.
struct Provenance {
    std::string sha256;              // of the photo file's bytes, lower-case hex
    std::uint64_t bytes = 0;         // its size
    std::string modified;            // its modification time, UTC, ISO 8601 to the millisecond
    std::string version;             // the program's
    std::string calibration;         // the set-up's name ("default" for the built-in constants)
    std::string calibrationSha256;   // of the set-up as the calibrations file writes it
    std::string settings;            // "key=value" pairs separated by ";"; empty: all defaults
};

// One spot of a pattern as the lattice fit saw it.
struct SpotRecord {
    std::optional<int> m, n;        // its order; none for a spot left out, n none on a 1-D lattice
    double x = 0, y = 0;            // centre, px
    double uX = 0, uY = 0;          // standard uncertainties, px
    double amplitude = 0;           // height over the background
    double sigmaMajor = 0, sigmaMinor = 0; // Gaussian widths, px
    int saturated = 0;              // saturated pixels left out of its fit
    bool used = false;              // on the lattice
    std::optional<double> miss;     // px from where the fit puts its order (used spots)
};

struct MeasurementRecord {
    std::string file;  // as shown to the user (odd bytes as \xNN, backslashes doubled), UTF-8
    std::optional<PointsMeasurement> points;
    std::optional<CalibratedSpacing> calibratedPoints; // the points under the calibration
    std::optional<LatticeResult> pattern;              // its uncertainties include the calibration's
    std::optional<Calibration> calibration; // its name shown as the file is
    std::optional<Provenance> provenance;
    std::vector<SpotRecord> spots; // written a record each where the layout asks
    std::string channel;           // the colour channel measured; empty: grey or the luminance
    // Fringes along a line: the fit, or its samples (one record line each).
    std::optional<FringeFit> profile;
    std::vector<ProfileSample> profileSamples;
    std::string warning; // what is doubtful of a measurement given all the same; empty: nothing
    std::string error; // what went wrong; empty on success
};

// What a run of records holds: the same columns for every record.
struct RecordLayout {
    bool points = false;
    bool pattern = false;
    bool calibration = false; // a calibration was named
    bool warnings = false;    // a record may carry a warning (points given)
    bool provenance = false;  // where each record came from
    bool spots = false;       // a record a spot: the spot's columns instead of the picture's
    bool profile = false;        // fringes fitted along a line
    bool profileSamples = false; // the line's samples instead
};

std::vector<std::string> RecordColumns(const RecordLayout& layout);
std::string CsvHeader(const RecordLayout& layout);
// A field left empty where the record has no value for its column.
// With spots in the layout, a line a spot (and a line with the error
// first where there is one), joined by line ends.
std::string CsvLine(const MeasurementRecord& record, const RecordLayout& layout);
// Only the values the record has: a failed picture gives file and error.
std::string JsonLine(const MeasurementRecord& record, const RecordLayout& layout);

// The spots of a measured pattern as records: their orders and misses
// from the lattice where there is one.
std::vector<SpotRecord> SpotRecords(const std::vector<SpotCentre>& spots, const LatticeResult* lattice);

// Puts where a record came from among its values (the set-up's name only
// where they have none), with the colour channel measured, if any.
void SetProvenance(RecordValues& values, const Provenance& provenance, const std::string& channel);

// The set-up's content as the calibrations file holds it, for its hash.
std::string CalibrationContent(const Calibration& calibration);

// A CSV field (RFC 4180): quoted, with its quotes doubled, when it holds a
// comma, a quote or a line end.
std::string CsvField(const std::string& text);

// A value in micrometre as nanometre and back: the decimal that a value's
// shortest text stands for, times 1000 (or divided by it), rounded once,
// so that 0.6328 um is 632.8 nm and not 632.8000000000001.
double Nanometre(double micrometre);
double Micrometre(double nanometre);

} // namespace logic
