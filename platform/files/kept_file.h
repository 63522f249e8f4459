#pragma once
// A file the program keeps for the user (the calibrations): read whole,
// and changed only under an exclusive lock (flock on a lock file beside
// it) by reading what it holds at that moment, applying the change, and
// writing the result atomically (a temporary file in the same folder,
// flushed to disk, renamed over the old one). A crash or a full disk never
// leaves a half-written file, and two programs changing it at once never
// drop each other's changes.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace platform {

class KeptFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes, or nothing when there is no such file. Throws
// KeptFileError "Cannot read PATH: reason" when it cannot be read.
std::optional<QByteArray> ReadKeptFile(const QString& path);

// Runs `change` on what the file holds (nothing: no file yet) under the
// lock and writes what it returns. `change` may throw to write nothing.
// Throws KeptFileError "Cannot write PATH: reason".
void UpdateKeptFile(const QString& path, const std::function<QByteArray(const std::optional<QByteArray>& current)>& change);

// Where the program keeps its files: the user's configuration folder.
QString KeptFilePath(const QString& name);

} // namespace platform
