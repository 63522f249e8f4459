#pragma once
// `veltrascope measure`: pictures measured without a display, through the
// same loader and logic as the windows, on every core. One record a
// picture on standard output, in the order given; a picture that cannot be
// read or measured is also reported on standard error, and the rest go on.
// Progress on standard error when it is a terminal.

#include "cli/command_line.h"

#include <string>

#include <vector>

// The arguments after "measure": its options and pictures, or what is wrong.
CommandLine ParseMeasure(const std::vector<std::string>& arguments);
std::string MeasureUsageLine(const std::string& program);

// The exit status: 0 when every picture was measured, else 1.
int RunMeasure(const MeasureOptions& options, const std::string& program);
