#pragma once
// `veltrascope calibrate`: the screen distance L in pixels fitted from
// reference pictures of a grating of known pitch, without a display,
// through the same loader and fits as the windows; the result printed and
// kept by name in the user's calibration file.

#include "cli/command_line.h"

#include <string>

#include <vector>

// The arguments after "calibrate": its options and references, or what is
// wrong.
CommandLine ParseCalibrate(const std::vector<std::string>& arguments);
std::string CalibrateUsageLine(const std::string& program);

// The exit status: 0 when the calibration was fitted and kept, else 1.
int RunCalibrate(const CalibrateOptions& options, const std::string& program);
