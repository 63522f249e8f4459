#pragma once
// measure's options for the fringes along a line: --profile X1,Y1,X2,Y2,
// --band PX, --model single|double|periodic and --profile-samples.

#include "cli/arguments.h"

#include <string>

// Reads the option `arguments` is at when it is one of these (true), with
// what is wrong with its value in `complaint`.
bool ReadProfileOption(Arguments& arguments, MeasureOptions& options, std::string& complaint);
// What is wrong with the options together, or nothing.
std::string ProfileOptionsProblem(const MeasureOptions& options);
