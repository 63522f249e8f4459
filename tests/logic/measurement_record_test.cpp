// Records as the command line writes them: names with the characters CSV
// and JSON must escape, failed pictures, the columns of each layout, and
// numbers that read back exactly.

#include "logic/measurement_record.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

TEST(MeasurementRecord, NamesAreEscapedForEachFormat)
{
    // {true, false} is the layout whose header is the two-point columns checked below.
    const logic::RecordLayout layout{true, false};
    struct Row {
        std::string file, csv, json;
    };
    const Row rows[] = {
        {"plain.bmp", "plain.bmp", "\"plain.bmp\""},
        {"a, b.bmp", "\"a, b.bmp\"", "\"a, b.bmp\""},
        {"say \"hi\".bmp", "\"say \"\"hi\"\".bmp\"", "\"say \\\"hi\\\".bmp\""},
        {"back\\slash.bmp", "back\\slash.bmp", "\"back\\\\slash.bmp\""},
        {"line\nbreak.bmp", "\"line\nbreak.bmp\"", "\"line\\u000abreak.bmp\""},
        {"r\\xE9seau.bmp", "r\\xE9seau.bmp", "\"r\\\\xE9seau.bmp\""},
    };
    for (const Row& row : rows) {
        logic::MeasurementRecord record;
        record.file = row.file;
        record.error = "Cannot open file";
        // Eight commas: the file, seven empty measurement columns, then the error.
        EXPECT_EQ(logic::CsvLine(record, layout), row.csv + ",,,,,,,,Cannot open file") << row.file;
        // A failed record's JSON keeps only the file and error keys.
        EXPECT_EQ(logic::JsonLine(record, layout), "{\"file\": " + row.json + ", \"error\": \"Cannot open file\"}")
            << row.file;
    }
}

TEST(MeasurementRecord, ColumnsOfEachLayout)
{
    EXPECT_EQ(logic::CsvHeader({true, false}), "file,x1,y1,x2,y2,distance_px,result,result_unrounded_um,error");
    // The fourth layout flag adds a warning column just before error.
    EXPECT_EQ(logic::CsvHeader({true, false, false, true}),
              "file,x1,y1,x2,y2,distance_px,result,result_unrounded_um,warning,error");
    EXPECT_EQ(logic::CsvHeader({false, true}),
              "file,dimensions,spacing_um,spacing_u_um,spacing2_um,spacing2_u_um,angle_deg,angle_u_deg,"
              "small_angle_um,small_angle2_um,spots_used,spots_left_out,residual_px,zero_order_x_px,zero_order_y_px,"
              "error");
}

TEST(MeasurementRecord, ProvenanceSaysWhereARecordCameFrom)
{
    logic::MeasurementRecord record;
    record.file = "g.bmp";
    record.provenance = logic::Provenance{"ab12", 337078, "2026-12-17T20:08:04.745Z", "1.0.0", "bench, 2", "cd34", ""};
    logic::RecordLayout layout;
    layout.provenance = true;
    // The calibration's name is one column, whether named or not.
    EXPECT_EQ(logic::CsvHeader(layout), "file,sha256,bytes,modified,version,calibration,calibration_sha256,settings,channel,error");
    // The calibration name holds a comma, so it is quoted as the file names were; settings,
    // channel and error stay empty.
    EXPECT_EQ(logic::CsvLine(record, layout), "g.bmp,ab12,337078,2026-12-17T20:08:04.745Z,1.0.0,\"bench, 2\",cd34,,,");
    record.channel = "red";
    EXPECT_EQ(logic::CsvLine(record, layout), "g.bmp,ab12,337078,2026-12-17T20:08:04.745Z,1.0.0,\"bench, 2\",cd34,,red,");
    record.channel.clear();
    // JSON drops the empty channel and error but keeps the empty settings as "".
    EXPECT_EQ(logic::JsonLine(record, layout),
              "{\"file\": \"g.bmp\", \"sha256\": \"ab12\", \"bytes\": 337078, \"modified\": \"2026-12-17T20:08:04.745Z\", "
              "\"version\": \"1.0.0\", \"calibration\": \"bench, 2\", \"calibration_sha256\": \"cd34\", \"settings\": \"\"}");
    layout.calibration = true;
    const std::vector<std::string> columns = logic::RecordColumns(layout);
    // Turning on calibration as well as provenance must not give the calibration column twice.
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "calibration"), 1);
    // A failed picture has none.
    logic::MeasurementRecord failed;
    failed.file = "bad.bmp";
    failed.error = "cut short";
    EXPECT_EQ(logic::JsonLine(failed, layout), "{\"file\": \"bad.bmp\", \"error\": \"cut short\"}");
}

// The set-up's content changes with every value of it.
TEST(MeasurementRecord, CalibrationContentTellsSetUpsApart)
{
    const logic::Calibration a = logic::DefaultCalibration();
    logic::Calibration b = a;
    // A change of 1e-9 must still show in the content, so the content carries enough digits to
    // tell such values apart.
    b.screenDistance += 1e-9;
    logic::Calibration c = a;
    c.name = "other";
    // Two fresh defaults must give identical content, so the text must not depend on anything but
    // the values.
    EXPECT_EQ(logic::CalibrationContent(a), logic::CalibrationContent(logic::DefaultCalibration()));
    EXPECT_NE(logic::CalibrationContent(a), logic::CalibrationContent(b));
    EXPECT_NE(logic::CalibrationContent(a), logic::CalibrationContent(c));
}

TEST(MeasurementRecord, AGratingHasNoSecondFamilyAndTheZeroOrderIsAPair)
{
    logic::MeasurementRecord record;
    record.file = "g.bmp";
    logic::LatticeResult lattice;
    lattice.dimensions = 1;
    lattice.spacing = 10.5;
    lattice.uSpacing = 0.25;
    lattice.originX = 100.5;
    lattice.originY = -2;
    lattice.spotsUsed = 9;
    record.pattern = lattice;
    const std::string json = logic::JsonLine(record, {false, true});
    EXPECT_NE(json.find("\"spacing_um\": 10.5, \"spacing_u_um\": 0.25"), std::string::npos) << json;
    EXPECT_EQ(json.find("spacing2_um"), std::string::npos) << json;
    EXPECT_EQ(json.find("angle_deg"), std::string::npos) << json;
    EXPECT_NE(json.find("\"zero_order_px\": [100.5, -2]}"), std::string::npos) << json;
    // CSV keeps every column. The second family and the angle are empty, the small angle is 0 and
    // the second small angle empty, then 9 spots used, 0 left out, residual 0, and the origin.
    EXPECT_EQ(logic::CsvLine(record, {false, true}), "g.bmp,1,10.5,0.25,,,,,0,,9,0,0,100.5,-2,");
}

TEST(MeasurementRecord, NumbersReadBackExactly)
{
    // Each value must come back from strtod as the very same double, tiny and zero included.
    for (const double value : {5.752727272727273, 0.1, 1e-300, -2581.8181818181815, 0.0})
        EXPECT_EQ(std::strtod(logic::NumberText(value).c_str(), nullptr), value) << logic::NumberText(value);
    // NaN and infinity are written as JSON null.
    EXPECT_EQ(logic::NumberText(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(logic::NumberText(std::numeric_limits<double>::infinity()), "null");
}

// Micrometre to nanometre and back over eighteen decades (decimals of up
// to 15 digits, which are their doubles' shortest texts): the decimal a
// value's shortest text stands for, times (or over) 1000, rounded once. A
// value whose shortest text has an exponent came out 1000 times too small.
TEST(MeasurementRecord, NanometreIsAThousandMicrometreAtEveryScale)
{
    // Nineteen exponents times five digit strings give 95 values, each checked in both directions.
    for (int exponent = -9; exponent <= 9; ++exponent)
        for (const char* digits : {"1", "6.328", "2.5", "9.99999999999999", "1.23456789012345"}) {
            const std::string micrometre = std::string(digits) + "e" + std::to_string(exponent);
            const std::string nanometre = std::string(digits) + "e" + std::to_string(exponent + 3);
            const double um = std::strtod(micrometre.c_str(), nullptr), nm = std::strtod(nanometre.c_str(), nullptr);
            // Exact equality: for example, 6.328e-1 micrometre must give the double read from
            // 6.328e2, that is 632.8.
            EXPECT_EQ(logic::Nanometre(um), nm) << micrometre;
            EXPECT_EQ(logic::Micrometre(nm), um) << nanometre;
            EXPECT_NEAR(logic::Nanometre(um) / (um * 1000), 1, 1e-15) << micrometre;
        }
    EXPECT_EQ(logic::NumberText(logic::Nanometre(0.6328)), "632.8");
    EXPECT_EQ(logic::NumberText(logic::Nanometre(1e-05)), "0.01");
    EXPECT_EQ(logic::Nanometre(0), 0);
    // 1e308 times 1000 exceeds the largest double, so the result overflows to infinity.
    EXPECT_EQ(logic::Nanometre(1e308), std::numeric_limits<double>::infinity());
}

} // namespace
