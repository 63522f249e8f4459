/*
 * Reads and writes files, by default under the user's writable config and data locations
 * (KeptFilePath, KeptDataPath). Reads use open and read, or mmap; a missing file is reported as no
 * value, and other failures throw KeptFileError "<what> <path>: <reason>". Each writer first
 * follows symbolic links to the real target, makes its folder, and holds an exclusive flock on
 * TARGET.lock, so writers of the same file that take the lock run one at a time. Replacements go
 * to a temporary file beside the target, are flushed to disk and renamed over it, and the folder
 * is then flushed as well; appends write in place and are cut back on failure.
 */
#include "files/kept_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString reason(int error)
{
    // The system's message, decoded with the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const char* what, const QString& path, int error)
{
    throw KeptFileError(QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, reason(error)).toStdString());
}

std::optional<QByteArray> readWhole(const QString& path, qsizetype limit)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file is an expected case, given as no value; any other failure throws.
        if (errno == ENOENT)
            return std::nullopt;
        fail("Cannot read", path, errno);
    }
    QByteArray bytes;
    struct stat status {};
    // Space is reserved ahead only when the stat size can be trusted; otherwise the array grows as
    // chunks arrive.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= limit)
        bytes.reserve(qsizetype(status.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            fail("Cannot read", path, error);
        }
        if (got == 0)
            break;
        bytes.append(buffer, qsizetype(got));
        // The limit is checked after each chunk, so at most one chunk past it is read before the
        // throw. The message shows whole MiB: a 5 MiB limit says 5, and a limit under 1 MiB says
        // 0.
        if (bytes.size() > limit) {
            ::close(fd);
            throw KeptFileError(
                QStringLiteral("Cannot read %1: it is larger than %2 MiB").arg(path).arg(limit >> 20).toStdString());
        }
    }
    ::close(fd);
    return bytes;
}

// Holds an exclusive lock on PATH.lock while it lives.
class Lock {
public:
    explicit Lock(const QString& path)
    {
        const QByteArray native = QFile::encodeName(path + QStringLiteral(".lock"));
        fd_ = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            fail("Cannot write", path, errno);
        // Waits until no other holder has the lock, retrying when a signal interrupts. The lock
        // file is left in place afterwards.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(fd_);
                fail("Cannot write", path, error);
            }
        }
    }
    // This is the only descriptor, so closing it releases the lock.
    ~Lock() { ::close(fd_); } // closing releases the lock
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    int fd_ = -1;
};

// Writes all of `bytes`; false with errno set when the disk refuses.
bool writeAll(int fd, const char* bytes, qsizetype size)
{
    qsizetype written = 0;
    while (written < size) {
        const ssize_t put = ::write(fd, bytes + written, std::size_t(size - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            // A write that puts nothing is reported as a full disk, so the loop cannot spin
            // forever.
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        written += put;
    }
    return true;
}

void syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Flushing the folder is best effort: its failures are not reported.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void makeFolderFor(const QString& path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        fail("Cannot write", path, errno != 0 ? errno : EACCES);
}

// What PATH names once its symbolic links are followed (also to a file not
// there yet): a rewrite renames onto that, so that the link stays and the
// file it points to keeps every change.
QString followLinks(const QString& path)
{
    QFileInfo file(path);
    // Stops after 40 hops with ELOOP. A link to a missing file yields the missing path, so the
    // write creates the file the link names.
    for (int depth = 0; file.isSymLink(); ++depth) {
        if (depth == 40)
            fail("Cannot write", path, ELOOP);
        file.setFile(file.symLinkTarget());
    }
    return file.filePath();
}

// A temporary file of a name of its own in the folder, flushed to disk and
// renamed over `target`; reported as PATH, the name the user knows.
void writeAtomically(const QString& path, const QString& target, const QByteArray& bytes)
{
    QSaveFile file(target);
    // QSaveFile writes to a temporary file and renames it over target on commit; any failure
    // reports its own error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw KeptFileError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    // The rename itself reaches the disk with its folder.
    syncFolderOf(target);
}

// Copies FROM to a new file TO, which must not exist; false with errno set.
bool copyToNew(const QByteArray& from, const QByteArray& to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL: the copy never replaces an existing file, and EEXIST tells the caller to try another
    // name.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    bool copied = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!writeAll(out, buffer, got)) {
            copied = false;
            break;
        }
    }
    // The copy is flushed to disk before it counts as made; errno is kept from the first failure
    // through the closes and the unlink.
    copied = copied && ::fsync(out) == 0;
    int error = errno;
    ::close(in);
    if (::close(out) != 0 && copied) {
        copied = false;
        error = errno;
    }
    if (!copied) {
        ::unlink(to.constData());
        errno = error;
    }
    return copied;
}

// SUFFIX, or else one with a number: the first name beside TARGET that
// `take` does not find taken.
QString firstFreeName(const QString& target, const QString& suffix, const std::function<bool(const QString&)>& take)
{
    // The first candidate has no number; later ones add "-2", "-3" and so on: "a.ini" with ".bak"
    // tries "a.ini.bak", then "a.ini.bak-2". It loops until take accepts a name or throws.
    for (int n = 1;; ++n) {
        const QString name = target + suffix + (n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        if (take(name))
            return name;
    }
}

QString asideSuffix(const QString& suffix)
{
    // With no suffix given, ".damaged-" and the local time as year, month, day, hour, minute and
    // second.
    return suffix.isEmpty()
               ? QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))
               : suffix;
}

} // namespace

std::optional<QByteArray> ReadKeptFile(const QString& path, qsizetype limit)
{
    return readWhole(path, limit);
}

MappedKeptFile::MappedKeptFile(const QString& path, qsizetype limit, Reading reading)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file leaves exists_ false and nothing mapped.
        if (errno == ENOENT)
            return;
        fail("Cannot read", path, errno);
    }
    exists_ = true;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        fail("Cannot read", path, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        // A folder is reported as such; any other non-regular file as an invalid argument.
        fail("Cannot read", path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    if (status.st_size > limit) {
        ::close(fd);
        throw KeptFileError(
            QStringLiteral("Cannot read %1: it is larger than %2 MiB").arg(path).arg(limit >> 20).toStdString());
    }
    size_ = qsizetype(status.st_size);
    // An empty file is not mapped, since mmap refuses a length of zero.
    if (size_ > 0) {
        // Whole reading asks the system to load every page now; on demand, pages load as they are
        // touched.
        const int populate = reading == Reading::Whole ? MAP_POPULATE : 0;
        mapping_ = ::mmap(nullptr, std::size_t(size_), PROT_READ, MAP_PRIVATE | populate, fd, 0);
        if (mapping_ == MAP_FAILED) {
            mapping_ = nullptr;
            const int error = errno;
            ::close(fd);
            fail("Cannot read", path, error);
        }
        data_ = static_cast<const char*>(mapping_);
    }
    ::close(fd);
}

MappedKeptFile::~MappedKeptFile()
{
    if (mapping_ != nullptr)
        ::munmap(mapping_, std::size_t(size_));
}

void MappedKeptFile::Release(qsizetype from, qsizetype size) const
{
    const qsizetype page = qsizetype(::sysconf(_SC_PAGESIZE));
    // Only pages wholly inside [from, from + size) are dropped. With 4096-byte pages, from 100 and
    // size 10000 give first 4096 and end 8192: one page. Dropped pages of this read-only private
    // mapping are read again from the file if touched.
    const qsizetype first = (from + page - 1) / page * page;
    const qsizetype end = std::min(from + size, size_) / page * page;
    if (mapping_ != nullptr && end > first)
        ::madvise(static_cast<char*>(mapping_) + first, std::size_t(end - first), MADV_DONTNEED);
}

void UpdateKeptFile(const QString& path, const std::function<QByteArray(const std::optional<QByteArray>& current)>& change,
                    qsizetype limit)
{
    // The change is read, made and written under one lock on the real target, so no two updates
    // interleave. change receives no value when the file does not exist.
    const QString target = followLinks(path);
    makeFolderFor(target);
    const Lock lock(target);
    const QByteArray bytes = change(readWhole(target, limit));
    writeAtomically(path, target, bytes);
}

// change streams the new contents through the write callback into a 1 MiB buffer, flushed to a
// temporary file as it fills. The current file is mapped on demand, with no size limit.
void RewriteKeptFile(const QString& path,
                     const std::function<void(const MappedKeptFile& current, const KeptFileWrite& write)>& change)
{
    // A link is written through: the file it points to is the one replaced.
    const QString target = followLinks(path);
    makeFolderFor(target);
    const Lock lock(target);
    const MappedKeptFile current(target, std::numeric_limits<qsizetype>::max(), MappedKeptFile::Reading::OnDemand);
    // A name of its own beside the file: never one a user's file has.
    QByteArray temporary = QFile::encodeName(target) + ".new-XXXXXX";
    // mkostemp replaces the X's and creates the file exclusively, so it is never a file already
    // there.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        fail("Cannot write", path, errno);
    // failWith can throw from inside the write callback, through the catch below; this flag tells
    // that catch the file is already closed and removed.
    bool closed = false;
    auto failWith = [&](int error) {
        closed = true;
        ::close(fd);
        ::unlink(temporary.constData());
        fail("Cannot write", path, error);
    };
    // The file keeps its permissions; a new one is readable by others.
    struct stat existing {};
    ::fchmod(fd, ::stat(QFile::encodeName(target).constData(), &existing) == 0 ? existing.st_mode & 07777 : 0644);
    constexpr qsizetype kBuffer = qsizetype(1) << 20;
    QByteArray buffer;
    buffer.reserve(kBuffer);
    auto flush = [&] {
        if (!writeAll(fd, buffer.constData(), buffer.size()))
            failWith(errno);
        buffer.clear();
    };
    try {
        // If change throws, the temporary file goes and the exception passes on; the target is
        // left unchanged.
        change(current, [&](std::string_view bytes) {
            buffer.append(bytes.data(), qsizetype(bytes.size()));
            if (buffer.size() >= kBuffer)
                flush();
        });
    } catch (...) {
        if (!closed) {
            ::close(fd);
            ::unlink(temporary.constData());
        }
        throw;
    }
    // Writes what the last callback left in the buffer before the flush to disk.
    flush();
    if (::fsync(fd) != 0)
        failWith(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail("Cannot write", path, error);
    }
    // The rename replaces the target in one step: a reader sees either the old file or the whole
    // new one.
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail("Cannot write", path, error);
    }
    syncFolderOf(target);
}

void AppendToKeptFile(const QString& path, const QByteArray& header, const QByteArray& lines)
{
    const QString target = followLinks(path);
    makeFolderFor(target);
    const Lock lock(target);
    const QByteArray native = QFile::encodeName(target);
    const int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("Cannot write", path, errno);
    QByteArray bytes;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        fail("Cannot write", path, error);
    }
    // If the last byte cannot be read, last stays a newline and no line break is added.
    char last = '\n';
    // An empty or new file gets the header first. A file not ending in a line break gets one
    // first, so "a,b" followed by "c\n" becomes "a,b\nc\n".
    if (status.st_size == 0)
        bytes = header + '\n';
    else if (::pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n')
        bytes = "\n";
    bytes += lines;
    if (!writeAll(fd, bytes.constData(), bytes.size()) || ::fsync(fd) != 0) {
        const int error = errno;
        // What did reach the file is cut away again: no half line stays.
        if (::ftruncate(fd, status.st_size) == 0)
            ::fsync(fd);
        ::close(fd);
        fail("Cannot write", path, error);
    }
    if (::close(fd) != 0)
        fail("Cannot write", path, errno);
    // A zero size is also what a newly created file shows, so the folder is flushed to keep its
    // new entry.
    if (status.st_size == 0)
        syncFolderOf(target);
}

QString MoveKeptFileAside(const QString& path, const QString& suffix)
{
    const QString target = followLinks(path);
    const QByteArray from = QFile::encodeName(target);
    // The file itself stays where it is: a hard link or a copy is made under the first free name,
    // and that name is returned.
    return firstFreeName(target, asideSuffix(suffix), [&](const QString& name) {
        const QByteArray to = QFile::encodeName(name);
        // A hard link never replaces a file and leaves the file in place;
        // where links are not made, a copy to a file that is new.
        if (::link(from.constData(), to.constData()) == 0)
            return true;
        if (errno == EEXIST)
            return false;
        struct stat status {};
        // The link failed for some other reason; if the name is taken anyway, the next one is
        // tried.
        if (::lstat(to.constData(), &status) == 0)
            return false;
        if (!copyToNew(from, to)) {
            // A copy that finds its name taken tries the next; any other failure throws.
            if (errno == EEXIST)
                return false;
            fail("Cannot move aside", path, errno);
        }
        return true;
    });
}

QString FreeAsideName(const QString& path, const QString& suffix)
{
    // A name counts as free when lstat finds nothing there; nothing is created.
    return firstFreeName(followLinks(path), suffix, [](const QString& name) {
        struct stat status {};
        return ::lstat(QFile::encodeName(name).constData(), &status) != 0;
    });
}

void WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    // A link the user chose is written through, as QSaveFile does.
    writeAtomically(path, followLinks(path), bytes);
}

QString KeptFilePath(const QString& name)
{
    // Under a fixed subfolder of the user's writable config location; KeptDataPath does the same
    // in the data location.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Veltrascope/") + name;
}

QString KeptDataPath(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Veltrascope/") + name;
}

} // namespace platform
