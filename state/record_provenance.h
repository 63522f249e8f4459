#pragma once
// Where a measurement came from: the photo file's hash, size and time, the
// program's version, the set-up and its hash, and the fit settings.

#include "logic/calibration.h"
#include "logic/measurement_record.h"
#include "logic/result_row.h"

#include <QByteArray>

#include <string>

// Reads the file at `path` (bytes as given on the command line) through.
// Throws std::runtime_error when it cannot be read.
logic::Provenance ProvenanceOf(const std::string& path, const logic::Calibration& setUp, const std::string& settings);

// A row measured in the windows on the picture file at `path` (its bytes),
// under `setUp`, with where it came from. The file is hashed again only
// when its size or time changed since the last row; one that can no
// longer be read leaves the row without (it is kept all the same).
void AddProvenance(logic::ResultRow& row, const QByteArray& path, const logic::Calibration& setUp,
                   const std::string& channel);
