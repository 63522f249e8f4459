#pragma once
// The program's command line: --help, --version, or one optional picture
// to open at start-up ("Open with" from a file manager). Read before the
// application object exists, so that help and version need no display.

#include <string>
#include <vector>

enum class CommandAction { Run, ShowHelp, ShowVersion, UsageError };

struct CommandLine {
    CommandAction action = CommandAction::Run;
    std::string picture;   // the path to open, as given; empty: none
    std::string complaint; // what was wrong, for UsageError
};

CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

std::string HelpText(const std::string& program);
std::string VersionText(const std::string& program);
// One line, for standard error.
std::string UsageLine(const std::string& program);

inline constexpr int kUsageExitCode = 2;
