/*
 * Routes the program's arguments: a first word of measure or calibrate goes to that subcommand's
 * parser, live keeps the rest unparsed, and anything else is read as the window program's options
 * with at most one picture to open. It also builds the usage, version and help texts; the help
 * lists the loader's picture extensions wrapped under its option column.
 */
#include "cli/command_line.h"

#include "cli/arguments.h"
#include "cli/calibrate_command.h"
#include "cli/measure_command.h"
#include "picture/picture_file_loader.h"

namespace {

// The name endings the chooser lists, as lines of the help text under
// its option column.
std::string pictureEndings()
{
    // The first line starts at column 15 under the option descriptions; continuation lines indent
    // 14 because each word brings its own leading space, so words line up with the opening
    // parenthesis.
    const std::string indent(15, ' ');
    std::string text, line = indent + "(and the other kinds the program reads, by their bytes:";
    for (const QString& extension : platform::PictureExtensions()) {
        const std::string word = " ." + extension.toStdString();
        // The +1 leaves room for the closing parenthesis, so no line passes 79 columns; with no
        // extensions the opening line is simply closed.
        if (line.size() + word.size() + 1 > 79) {
            text += line + "\n";
            line = indent.substr(1);
        }
        line += word;
    }
    return text + line + ")\n";
}

} // namespace

// A subcommand's arguments go to its own parser, in its own file.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    // A subcommand is recognised only as the first argument; "a.bmp measure" is read as two
    // pictures and rejected.
    if (!arguments.empty() && arguments[0] == "measure")
        return ParseMeasure(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    if (!arguments.empty() && arguments[0] == "calibrate")
        return ParseCalibrate(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    // Everything after live is passed on untouched, --help included, for the live command's own
    // parsing.
    if (!arguments.empty() && arguments[0] == "live") {
        CommandLine line;
        line.action = CommandAction::Live;
        line.live.assign(arguments.begin() + 1, arguments.end());
        return line;
    }
    CommandLine line;
    bool optionsEnded = false;
    // Arguments are handled in order and the first decision wins: "a.bmp b.bmp --help" fails on
    // the second picture before help is seen, and "-- -x.bmp" opens a file named "-x.bmp".
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            line.action = CommandAction::ShowHelp;
            return line;
        } else if (!optionsEnded && argument == "--version") {
            line.action = CommandAction::ShowVersion;
            return line;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return UsageError("unknown option '" + argument + "'");
        } else if (!line.picture.empty()) {
            return UsageError("only one picture can be opened");
        } else if (argument.empty()) {
            return UsageError("the picture's path is empty");
        } else {
            line.picture = argument;
        }
    }
    return line;
}

std::string UsageLine(const std::string& program)
{
    return "usage: " + program + " [--help] [--version] [PICTURE.bmp]";
}

std::string VersionText(const std::string& program)
{
    // VELTRASCOPE_VERSION must be a string literal, since it is joined to the adjacent literal at
    // compile time.
    return program + " " VELTRASCOPE_VERSION "\n";
}

std::string HelpText(const std::string& program)
{
    // The usage lines of the program, measure and calibrate come first; pictureEndings is spliced
    // right after the PICTURE.bmp entry so its wrapped list sits beneath it.
    return UsageLine(program) + "\n" + MeasureUsageLine(program) + "\n" + CalibrateUsageLine(program) + "\n"
           "\n"
           "Measure the spacing between two points on a picture, above all a laser\n"
           "diffraction photo. Choose a picture in the main window (or name one here),\n"
           "press the mouse on two points of it, and read the spacing in micrometer;\n"
           "or press p there for the whole pattern.\n"
           "\n"
           "  PICTURE.bmp  open this picture at start-up, as if chosen in the file list\n" +
           pictureEndings() +
           "  --help       print this text and exit\n"
           "  --version    print the version and exit\n"
           "\n"
           "measure: measure pictures without a display, one record a picture on\n"
           "standard output (a picture that cannot be read or measured is reported on\n"
           "standard error and the rest go on; the exit status is then 1).\n"
           "  --pattern                 the whole pattern: every spot, the lattice through\n"
           "                            them, the spacing with its standard uncertainty\n"
           "  --spots                   with --pattern: a record a spot (its centre, width,\n"
           "                            order, whether used, its miss) instead of a picture\n"
           "  --points X1,Y1,X2,Y2      the spacing of two points, as the measurement\n"
           "                            window computes it\n"
           "  --profile X1,Y1,X2,Y2     the fringes along the line from (X1, Y1) to (X2, Y2):\n"
           "                            the slit's width (a double slit's separation too)\n"
           "                            and the fringe period, each with its uncertainty\n"
           "  --band PX                 the light averaged across a band this wide (else\n"
           "                            the width the fringes allow)\n"
           "  --model M                 single, double or periodic (else the program's choice)\n"
           "  --profile-samples         the line's samples instead, one record each:\n"
           "                            position_px, level, saturated\n"
           "  --format csv|json         CSV with a header line (the default), or one\n"
           "                            JSON object a line\n"
           "  --calibration NAME        measure under a kept calibration (its wavelength\n"
           "                            and screen distance, and their uncertainties);\n"
           "                            else under the built-in default\n"
           "\n"
           "calibrate: fit the screen distance L in pixels from reference pictures of a\n"
           "grating of known pitch taken in the set-up, and keep it by name.\n"
           "  --name NAME               the new calibration's name\n"
           "  --pitch UM, --pitch-u UM  the reference's pitch and its uncertainty, micrometre\n"
           "  --wavelength NM           the wavelength, nanometre (632.8 unless given)\n"
           "  --wavelength-u NM         its uncertainty, nanometre\n"
           "\n"
           "live: measure the pattern on every frame of a live camera (see\n"
           "`" + program + " live --help`, and `live --list` for the cameras).\n"
           "\n"
           "See the manual page veltrascope(1) for the keys, the columns and the\n"
           "environment.\n";
}
