#pragma once
// The values of one measurement by the names its records give them: one
// table of columns, each naming a value and where it is kept, read by the
// command line's records (CSV and JSON), the results journal (written and
// read back) and the export. A value is written as its shortest exact
// text. Standard library only.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace logic {

struct RecordValues {
    // Two points: the four point values, their distance and the result
    // text as the measurement window shows it, with the unrounded value.
    std::optional<long long> x1, y1, x2, y2;
    std::optional<double> distance;
    std::optional<std::string> result;
    std::optional<double> unrounded;
    // Under the calibration in use (a pattern's: its first spacing).
    std::optional<double> calibrated, uCalibrated;
    // The whole pattern.
    std::optional<long long> dimensions;
    std::optional<double> spacing, uSpacing, spacing2, uSpacing2, angle, uAngle, smallAngle, smallAngle2;
    std::optional<long long> spotsUsed, spotsLeftOut;
    std::optional<double> residual, zeroX, zeroY;
    // The set-up as the pattern showed it, and its first spacing's
    // uncertainty budget (micrometre). zeroOrderSeen is "true" or "false".
    std::optional<double> tilt1, uTilt1, tilt2, uTilt2;
    std::optional<std::string> zeroOrderSeen;
    std::optional<double> misfit;
    std::optional<std::string> flag;
    std::optional<double> uSpots, uWavelength, uScreenDistanceBudget, uTilt, uCamera;
    // Fringes fitted along a line, and one of the line's samples.
    std::optional<std::string> profileModel;
    std::optional<double> slitWidth, uSlitWidth, slitSeparation, uSlitSeparation, fringePeriod, uFringePeriod;
    std::optional<long long> profileMisfit;
    std::optional<double> samplePosition, sampleLevel;
    std::optional<long long> sampleSaturated;
    // The calibration the values were taken under.
    std::optional<std::string> calibration;
    std::optional<double> screenDistance, uScreenDistance, wavelengthNm, uWavelengthNm;
    // Where it came from: the photo file, the program, the set-up's hash,
    // the settings that were not the defaults, the colour channel measured.
    std::optional<std::string> sha256;
    std::optional<long long> bytes;
    std::optional<std::string> modified, version, calibrationSha256, settings, channel;
    // A frame kept from a live camera: the camera and its settings.
    std::optional<std::string> camera, cameraSerial;
    std::optional<double> exposureUs, gainDb;
    // The page of a file of several that was measured, from 1.
    std::optional<long long> page;

    bool operator==(const RecordValues&) const = default;
};

// Which values a run of records holds, as a set of these.
enum RecordColumnGroup : unsigned {
    kPointColumns = 1u << 0,
    kCalibratedPointColumns = 1u << 1, // calibrated_um and its u
    kPatternColumns = 1u << 2,
    kProfileColumns = 1u << 3,
    kProfileSampleColumns = 1u << 4,
    kCalibrationColumns = 1u << 5,
    kProvenanceColumns = 1u << 6,
    // The set-up's name among the provenance, where the calibration's
    // columns (which have it) are not written.
    kProvenanceCalibrationColumn = 1u << 7,
    kCameraColumns = 1u << 8,
    kPageColumn = 1u << 9,
};

struct RecordColumn {
    const char* name;
    RecordColumnGroup group;
    // Exactly one of these.
    std::optional<long long> RecordValues::*integer = nullptr;
    std::optional<double> RecordValues::*number = nullptr;
    std::optional<std::string> RecordValues::*text = nullptr;
    bool yesNo = false; // a text that is "true" or "false": JSON writes it bare
};

// Every column, in the order records write them.
std::span<const RecordColumn> RecordColumnTable();

// A column's value as text: a number its shortest exact text; nothing
// where the record has none or a number is not finite.
std::optional<std::string> ColumnText(const RecordValues& values, const RecordColumn& column);
// Sets the column's value from such text; false when it does not read.
bool ReadColumnText(RecordValues& values, const RecordColumn& column, std::string_view text);

// The shortest text that reads back as exactly `value`; "nan" and "inf"
// never appear (JSON has no such numbers): those give "null".
std::string NumberText(double value);

} // namespace logic
