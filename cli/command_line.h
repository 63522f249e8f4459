#pragma once
// The program's command line: --help, --version, one optional picture to
// open at start-up ("Open with" from a file manager), or a subcommand:
// `measure`, which measures pictures, or `calibrate`, which fits and keeps a
// calibration from reference pictures. Read before the application object
// exists, so that help, version and the subcommands need no display.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class CommandAction { Run, ShowHelp, ShowVersion, UsageError, Measure, Calibrate, Live };
enum class RecordFormat { Csv, Json };

struct MeasureOptions {
    bool pattern = false;
    bool spots = false; // with pattern: a record a spot instead of a picture
    std::optional<std::array<std::int32_t, 4>> points; // x1, y1, x2, y2
    RecordFormat format = RecordFormat::Csv;
    std::vector<std::string> pictures; // paths as given
    std::string calibration;            // a kept calibration's name; empty: the default
    // Fringes along a line: --profile X1,Y1,X2,Y2 [--band PX] [--model M].
    std::optional<std::array<double, 4>> profile;
    double band = 0;           // px; 0: the width the fringes allow
    std::string model;         // "single", "double", "periodic"; empty: the program's choice
    bool profileSamples = false; // the line's samples instead of the fit
};

struct CalibrateOptions {
    std::string name;
    double pitch = 0, uPitch = 0;             // micrometre
    double wavelength = 0.6328, uWavelength = 0; // micrometre (given in nanometre)
    std::vector<std::string> references;
    // The camera fitted from photos of a checkerboard first.
    int boardColumns = 0, boardRows = 0; // inner corners; 0: no board
    double squareMm = 0;
    std::vector<std::string> boardPhotos;
};

struct CommandLine {
    CommandAction action = CommandAction::Run;
    std::string picture;   // the path to open, as given; empty: none
    std::string complaint; // what was wrong, for UsageError
    bool aboutMeasure = false; // the complaint is about measure's usage
    MeasureOptions measure;
    CalibrateOptions calibrate;
    bool aboutCalibrate = false; // the complaint is about calibrate's usage
    std::vector<std::string> live; // live's arguments, parsed where it runs
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string HelpText(const std::string& program);
std::string VersionText(const std::string& program);
// One line, for standard error: the program's usage (each subcommand's
// is in its own file).
std::string UsageLine(const std::string& program);

inline constexpr int kUsageExitCode = 2;
