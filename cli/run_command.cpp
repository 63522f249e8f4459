/*
 * Maps the parsed action to its work and exit status: help and version print through
 * WriteStandardOutput, and a usage error prints the complaint with the usage line of the
 * subcommand it concerns. Measure and calibrate run with their options. Only Run returns nothing,
 * which leaves the windows to the caller.
 */
#include "cli/run_command.h"

#include "cli/calibrate_command.h"
#include "cli/measure_command.h"
#include "cli/standard_output.h"

#include <cstdio>

std::optional<int> RunCommandLine(const CommandLine& command, const std::string& program)
{
    switch (command.action) {
    case CommandAction::ShowHelp:
        return WriteStandardOutput(HelpText(program), program) ? 0 : 1;
    case CommandAction::ShowVersion:
        return WriteStandardOutput(VersionText(program), program) ? 0 : 1;
    case CommandAction::UsageError:
        std::fprintf(stderr, "%s: %s; %s\n", program.c_str(), command.complaint.c_str(),
                     (command.aboutMeasure     ? MeasureUsageLine(program)
                      : command.aboutCalibrate ? CalibrateUsageLine(program)
                                               : UsageLine(program))
                         .c_str());
        return kUsageExitCode;
    case CommandAction::Measure:
        return RunMeasure(command.measure, program);
    case CommandAction::Calibrate:
        return RunCalibrate(command.calibrate, program);
    case CommandAction::Run:
        break;
    }
    return std::nullopt;
}
