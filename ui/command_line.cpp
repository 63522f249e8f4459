/*
 * Reads the arguments in order and stops at the first one that settles the outcome. Help and
 * version win at once, and an unknown option, a second picture or an empty path gives a usage
 * error. Otherwise at most one picture path is kept for start-up. The text functions build what is
 * printed for the early exits.
 */
#include "command_line.h"

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    // Order decides: "a.bmp --help" shows help, while "--bogus --help" stops at "--bogus" as a
    // usage error.
    for (const std::string& argument : arguments) {
        // After "--" every argument is a path, so a picture named "-x.bmp" can still be opened.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            return {CommandAction::ShowHelp, {}, {}};
        } else if (!optionsEnded && argument == "--version") {
            return {CommandAction::ShowVersion, {}, {}};
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return {CommandAction::UsageError, {}, "unknown option '" + argument + "'"};
        } else if (!line.picture.empty()) {
            return {CommandAction::UsageError, {}, "only one picture can be opened"};
        } else if (argument.empty()) {
            return {CommandAction::UsageError, {}, "the picture's path is empty"};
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
    // VELTRASCOPE_VERSION must expand to a string literal, since it is joined to its neighbours by
    // adjacent-literal concatenation.
    return program + " " VELTRASCOPE_VERSION "\n";
}

std::string HelpText(const std::string& program)
{
    return UsageLine(program) + "\n"
           "\n"
           "Measure the spacing between two points on a Windows bitmap picture.\n"
           "Choose a picture in the main window (or name one here), press the mouse\n"
           "on two points of it, and read the spacing in micrometer.\n"
           "\n"
           "  PICTURE.bmp  open this picture at start-up, as if chosen in the file list\n"
           "  --help       print this text and exit\n"
           "  --version    print the version and exit\n"
           "\n"
           "See the manual page veltrascope(1) for the keys and the environment.\n";
}
