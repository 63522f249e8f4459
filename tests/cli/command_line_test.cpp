/*
 * Checks ParseCommandLine against a table of argument lists, then against two full command lines
 * whose option values the table does not look at. Each Case row gives an argument list and the
 * action, complaint, picture and help-topic flags the parse should give. The parameterised test
 * parses the row and compares those five fields, and PrintTo lets a failing row show its
 * arguments. The table covers a plain run, help, version and the measure and calibrate subcommands
 * with their usage errors. The last three tests read the points, format, calibration, pitch and
 * wavelength values.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One command line and what it should parse to; the name is the case's
// name in the test list.
struct Case {
    // Used as the test's name suffix by the generator at the end of the instantiation, so it must
    // be unique and hold only letters, digits and underscores, as gtest requires.
    const char* name;
    // Passed to ParseCommandLine as they stand, with no program name in front: {"a.bmp"} opens
    // a.bmp, so the first element is already an option, picture or subcommand.
    std::vector<std::string> arguments;
    CommandAction action;
    // Compared for equality with the parsed complaint, so any change in the parser's wording must
    // be matched here.
    std::string complaint = {};  // for UsageError
    // The table gives a picture only on Run rows; measure's pictures are checked in
    // ReadsMeasuresOptions instead.
    std::string picture = {};    // the picture to open, for Run
    // The table expects true only on the measure subcommand's UsageError rows, so even measure
    // --help expects false; aboutCalibrate follows the same rule for calibrate.
    bool aboutMeasure = false;
    bool aboutCalibrate = false;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a parameter in
// failure messages; each argument is shown in single quotes, so an empty one appears as ''.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name << ":";
    for (const std::string& argument : c.arguments)
        *out << " '" << argument << "'";
}

class ParseCommandLineGives : public testing::TestWithParam<Case> {};

TEST_P(ParseCommandLineGives, TheActionAndComplaint)
{
    const Case& c = GetParam();
    const CommandLine line = ParseCommandLine(c.arguments);
    // The enums are cast to int so that a failure prints the enumerators' numbers.
    EXPECT_EQ(int(line.action), int(c.action));
    EXPECT_EQ(line.complaint, c.complaint);
    EXPECT_EQ(line.picture, c.picture);
    EXPECT_EQ(line.aboutMeasure, c.aboutMeasure);
    EXPECT_EQ(line.aboutCalibrate, c.aboutCalibrate);
}

using A = CommandAction;
// Each row lists only the fields that differ from the defaults, in declaration order, so a row
// that sets aboutCalibrate must also spell out the complaint, the picture and aboutMeasure before
// it.
INSTANTIATE_TEST_SUITE_P(Lines, ParseCommandLineGives, testing::Values(
    Case{"Nothing", {}, A::Run},
    Case{"Picture", {"a.bmp"}, A::Run, "", "a.bmp"},
    Case{"PictureAfterDoubleDash", {"--", "-a.bmp"}, A::Run, "", "-a.bmp"},
    Case{"LoneDashIsAPicture", {"-"}, A::Run, "", "-"},
    Case{"Help", {"--help"}, A::ShowHelp},
    Case{"ShortHelp", {"-h", "a.bmp"}, A::ShowHelp},
    Case{"Version", {"--version"}, A::ShowVersion},
    Case{"VersionAfterDoubleDashIsAPicture", {"--", "--version"}, A::Run, "", "--version"},
    Case{"UnknownOption", {"--zoom"}, A::UsageError, "unknown option '--zoom'"},
    Case{"TwoPictures", {"a.bmp", "b.bmp"}, A::UsageError, "only one picture can be opened"},
    Case{"EmptyPicture", {""}, A::UsageError, "the picture's path is empty"},
    Case{"MeasureHelp", {"measure", "--help"}, A::ShowHelp},
    Case{"MeasurePattern", {"measure", "--pattern", "a.bmp"}, A::Measure},
    Case{"MeasurePoints", {"measure", "--points", "1,2,3,4", "a.bmp"}, A::Measure},
    Case{"MeasurePointsAttached", {"measure", "--points=1,2,3,4", "a.bmp"}, A::Measure},
    Case{"MeasureNeitherPatternNorPoints", {"measure", "a.bmp"}, A::UsageError,
         "measure needs --pattern or --points", "", true},
    Case{"MeasureNoPicture", {"measure", "--pattern"}, A::UsageError, "measure needs a picture", "", true},
    Case{"MeasureEmptyPicture", {"measure", "--pattern", ""}, A::UsageError, "a picture's path is empty", "",
         true},
    Case{"MeasurePointsMissing", {"measure", "--points"}, A::UsageError, "--points needs X1,Y1,X2,Y2", "", true},
    Case{"MeasurePointsThree", {"measure", "--points", "1,2,3", "a.bmp"}, A::UsageError,
         "--points takes four integers X1,Y1,X2,Y2, not '1,2,3'", "", true},
    Case{"MeasurePointsFive", {"measure", "--points", "1,2,3,4,5", "a.bmp"}, A::UsageError,
         "--points takes four integers X1,Y1,X2,Y2, not '1,2,3,4,5'", "", true},
    Case{"MeasurePointsNotIntegers", {"measure", "--points", "1,2,3,x", "a.bmp"}, A::UsageError,
         "--points takes four integers X1,Y1,X2,Y2, not '1,2,3,x'", "", true},
    Case{"MeasurePatternWithValue", {"measure", "--pattern=yes", "a.bmp"}, A::UsageError,
         "unknown option '--pattern=yes'", "", true},
    Case{"MeasureFormatJson", {"measure", "--pattern", "--format", "json", "a.bmp"}, A::Measure},
    Case{"MeasureFormatUnknown", {"measure", "--pattern", "--format", "xml", "a.bmp"}, A::UsageError,
         "--format is csv or json", "", true},
    Case{"MeasureCalibrationEmpty", {"measure", "--pattern", "--calibration=", "a.bmp"}, A::UsageError,
         "--calibration needs a calibration's name", "", true},
    Case{"MeasureUnknownOption", {"measure", "--fast", "a.bmp"}, A::UsageError, "unknown option '--fast'", "",
         true},
    Case{"MeasureDashPictureAfterDoubleDash", {"measure", "--pattern", "--", "-a.bmp"}, A::Measure},
    Case{"CalibrateHelp", {"calibrate", "-h"}, A::ShowHelp},
    Case{"Calibrate", {"calibrate", "--name", "bench", "--pitch", "10", "r.bmp"}, A::Calibrate},
    Case{"CalibrateNoName", {"calibrate", "--pitch", "10", "r.bmp"}, A::UsageError, "calibrate needs --name", "",
         false, true},
    Case{"CalibrateNoPitch", {"calibrate", "--name", "bench", "r.bmp"}, A::UsageError,
         "calibrate needs --pitch", "", false, true},
    Case{"CalibrateNoReference", {"calibrate", "--name", "bench", "--pitch", "10"}, A::UsageError,
         "calibrate needs a reference picture", "", false, true},
    Case{"CalibrateZeroPitch", {"calibrate", "--name", "b", "--pitch", "0", "r.bmp"}, A::UsageError,
         "--pitch takes the reference's pitch in micrometre, a positive number", "", false, true},
    Case{"CalibrateNegativePitchU", {"calibrate", "--name", "b", "--pitch", "1", "--pitch-u", "-1", "r.bmp"},
         A::UsageError, "--pitch-u takes an uncertainty in micrometre, zero or more", "", false, true},
    Case{"CalibrateWavelengthNotANumber",
         {"calibrate", "--name", "b", "--pitch", "1", "--wavelength", "red", "r.bmp"}, A::UsageError,
         "--wavelength takes the wavelength in nanometre, a positive number", "", false, true},
    Case{"CalibrateWavelengthInfinite",
         {"calibrate", "--name", "b", "--pitch", "1", "--wavelength", "inf", "r.bmp"}, A::UsageError,
         "--wavelength takes the wavelength in nanometre, a positive number", "", false, true},
    Case{"CalibrateUnknownOption", {"calibrate", "--size", "3"}, A::UsageError, "unknown option '--size'", "",
         false, true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// In this line '+30' is read as 30, --format=json and --calibration bench take an attached and a
// separate value, and every argument after -- is a picture even when it starts with a dash, so
// pictures holds a.bmp and -b.bmp in that order.
TEST(ParseCommandLine, ReadsMeasuresOptions)
{
    const CommandLine line = ParseCommandLine(
        {"measure", "--points", "10,-20,+30,40", "--format=json", "--calibration", "bench", "a.bmp", "--", "-b.bmp"});
    // ASSERT rather than EXPECT, since the fields below only mean something for a Measure parse.
    ASSERT_EQ(int(line.action), int(CommandAction::Measure));
    EXPECT_FALSE(line.measure.pattern);
    ASSERT_TRUE(line.measure.points.has_value());
    EXPECT_EQ(*line.measure.points, (std::array<std::int32_t, 4>{10, -20, 30, 40}));
    EXPECT_EQ(int(line.measure.format), int(RecordFormat::Json));
    EXPECT_EQ(line.measure.calibration, "bench");
    EXPECT_EQ(line.measure.pictures, (std::vector<std::string>{"a.bmp", "-b.bmp"}));
}

TEST(ParseCommandLine, ReadsCalibratesOptionsWavelengthsInNanometre)
{
    const CommandLine line = ParseCommandLine({"calibrate", "--name=bench", "--pitch", "3.5", "--pitch-u=0.01",
                                               "--wavelength", "532", "--wavelength-u", "0.5", "r1.bmp", "r2.bmp"});
    ASSERT_EQ(int(line.action), int(CommandAction::Calibrate));
    EXPECT_EQ(line.calibrate.name, "bench");
    EXPECT_EQ(line.calibrate.pitch, 3.5);
    EXPECT_EQ(line.calibrate.uPitch, 0.01);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, since a converted value need not
    // equal the literal exactly.
    EXPECT_DOUBLE_EQ(line.calibrate.wavelength, 0.532);
    EXPECT_DOUBLE_EQ(line.calibrate.uWavelength, 0.0005);
    EXPECT_EQ(line.calibrate.references, (std::vector<std::string>{"r1.bmp", "r2.bmp"}));
}

TEST(ParseCommandLine, CalibratesWavelengthDefaultsToTheHeliumNeonLine)
{
    const CommandLine line = ParseCommandLine({"calibrate", "--name", "b", "--pitch", "1", "r.bmp"});
    // With no --wavelength the value must equal 0.6328 exactly, 632.8 nm in micrometre, and its
    // uncertainty must be zero.
    EXPECT_EQ(line.calibrate.wavelength, 0.6328);
    EXPECT_EQ(line.calibrate.uWavelength, 0.0);
}

} // namespace
