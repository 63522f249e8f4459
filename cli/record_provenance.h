#pragma once
// Where a measurement came from: the photo file's hash, size and time, the
// program's version, the set-up and its hash, and the fit settings.

#include "logic/calibration.h"
#include "logic/measurement_record.h"

#include <string>

// Reads the file at `path` (bytes as given on the command line) through.
// Throws std::runtime_error when it cannot be read.
logic::Provenance ProvenanceOf(const std::string& path, const logic::Calibration& setUp, const std::string& settings);
