#pragma once
// Does what a command line asks for other than the windows: help, the
// version, a usage error, or a subcommand. Needs no display.

#include "cli/command_line.h"

#include <optional>
#include <string>

// The exit status; nothing when the windows are to run.
std::optional<int> RunCommandLine(const CommandLine& command, const std::string& program);
