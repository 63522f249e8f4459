#pragma once
// A file the program keeps for the user (the calibrations, the results
// journal): read whole,
// and changed only under an exclusive lock (flock on a lock file beside
// it) by reading what it holds at that moment, applying the change, and
// writing the result atomically (a temporary file in the same folder,
// flushed to disk, renamed over the old one). A crash or a full disk never
// leaves a half-written file, and two programs changing it at once never
// drop each other's changes. A kept file that is a symbolic link is
// changed where the link points (its lock and its temporary file beside
// that), so that the link stays and all of the data stays in one file.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace platform {

class KeptFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes, or nothing when there is no such file. Throws
// KeptFileError "Cannot read PATH: reason" when it cannot be read.
inline constexpr qsizetype kKeptFileLimit = 16 << 20;
std::optional<QByteArray> ReadKeptFile(const QString& path, qsizetype limit = kKeptFileLimit);

// A kept file's bytes, mapped read-only and read ahead in one go: for a
// large file read at start-up (the results journal), with no copy. Safe
// for files that are only appended to or replaced by a rename, as kept
// files are. Throws KeptFileError "Cannot read PATH: reason".
class MappedKeptFile {
public:
    // Whole: read ahead in one go. OnDemand: for a file too large to be
    // in memory at once (a journal of millions of rows), each page is read
    // when first touched and Release gives pages back.
    enum class Reading { Whole, OnDemand };
    explicit MappedKeptFile(const QString& path, qsizetype limit, Reading reading = Reading::Whole);
    ~MappedKeptFile();
    MappedKeptFile(const MappedKeptFile&) = delete;
    MappedKeptFile& operator=(const MappedKeptFile&) = delete;

    bool Exists() const { return exists_; }
    const char* Data() const { return data_; }
    qsizetype Size() const { return size_; }
    std::string_view Bytes() const { return {data_, std::size_t(size_)}; }
    // Gives back the memory of the whole pages within [from, from + size):
    // they are read from the file again if touched again.
    void Release(qsizetype from, qsizetype size) const;

private:
    bool exists_ = false;
    const char* data_ = nullptr;
    qsizetype size_ = 0;
    void* mapping_ = nullptr;
};

// Runs `change` on what the file holds (nothing: no file yet) under the
// lock and writes what it returns. `change` may throw to write nothing.
// Throws KeptFileError "Cannot write PATH: reason".
void UpdateKeptFile(const QString& path, const std::function<QByteArray(const std::optional<QByteArray>& current)>& change,
                    qsizetype limit = kKeptFileLimit);

// UpdateKeptFile for a file of any size: `change` reads what the file
// holds (mapped on demand; empty and not Exists() when there is no file)
// and hands what is to be written to `write` piece by piece, so that
// neither is ever in memory whole. `change` may throw to write nothing.
// Throws KeptFileError "Cannot write PATH: reason".
using KeptFileWrite = std::function<void(std::string_view bytes)>;
void RewriteKeptFile(const QString& path,
                     const std::function<void(const MappedKeptFile& current, const KeptFileWrite& write)>& change);

// Adds `lines` (each ended by a line end) at the end of the file under
// the lock, and flushes it to disk before returning. A new file begins
// with `header` and a line end; a last line left without its end (by a
// program that died while writing it) is ended first, so that the new
// lines stay whole. Throws KeptFileError "Cannot write PATH: reason".
void AppendToKeptFile(const QString& path, const QByteArray& header, const QByteArray& lines);

// Only while `change` of UpdateKeptFile runs: keeps the file as it is now
// as PATH.damaged-YYYYMMDD-HHMMSS, or PATH`suffix` (a number added where
// that name is taken: nothing is ever replaced), and returns that name.
// The file stays where it is until what `change` returns is renamed over
// it, so that a crash at any moment leaves it in place or aside (a hard
// link: no copy is made where links can be made). Throws KeptFileError.
QString MoveKeptFileAside(const QString& path, const QString& suffix = {});
// The name MoveKeptFileAside(path, suffix) would give now.
QString FreeAsideName(const QString& path, const QString& suffix);

// Writes a file the user named: a temporary file of a name of its own
// beside it (QSaveFile), flushed to disk, renamed over it; a failure
// leaves what was there. Throws KeptFileError "Cannot write PATH: reason".
void WriteFileAtomically(const QString& path, const QByteArray& bytes);

// Where the program keeps its files: the user's configuration folder,
// and its data folder (the results journal).
QString KeptFilePath(const QString& name);
QString KeptDataPath(const QString& name);

} // namespace platform
