/*
 * Builds the usage-error line, flagging whether its complaint concerns measure, calibrate or the
 * program.
 */
#include "cli/arguments.h"

CommandLine UsageError(std::string complaint, UsageOf about)
{
    CommandLine line;
    line.action = CommandAction::UsageError;
    line.complaint = std::move(complaint);
    line.aboutMeasure = about == UsageOf::Measure;
    line.aboutCalibrate = about == UsageOf::Calibrate;
    return line;
}
