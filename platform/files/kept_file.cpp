#include "files/kept_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const char* what, const QString& path, int error)
{
    throw KeptFileError(QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, reason(error)).toStdString());
}

std::optional<QByteArray> readWhole(const QString& path, qsizetype limit)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("Cannot read", path, errno);
    }
    QByteArray bytes;
    struct stat status {};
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
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(fd_);
                fail("Cannot write", path, error);
            }
        }
    }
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

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("Cannot write", path, errno);
    if (!writeAll(fd, bytes.constData(), bytes.size())) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        fail("Cannot write", path, error);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail("Cannot write", path, error);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail("Cannot write", path, error);
    }
    // The rename itself reaches the disk with its folder.
    syncFolderOf(path);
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
        fail("Cannot read", path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    if (status.st_size > limit) {
        ::close(fd);
        throw KeptFileError(
            QStringLiteral("Cannot read %1: it is larger than %2 MiB").arg(path).arg(limit >> 20).toStdString());
    }
    size_ = qsizetype(status.st_size);
    if (size_ > 0) {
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
    const qsizetype first = (from + page - 1) / page * page;
    const qsizetype end = std::min(from + size, size_) / page * page;
    if (mapping_ != nullptr && end > first)
        ::madvise(static_cast<char*>(mapping_) + first, std::size_t(end - first), MADV_DONTNEED);
}

void UpdateKeptFile(const QString& path, const std::function<QByteArray(const std::optional<QByteArray>& current)>& change,
                    qsizetype limit)
{
    makeFolderFor(path);
    const Lock lock(path);
    const QByteArray bytes = change(readWhole(path, limit));
    writeAtomically(path, bytes);
}

void RewriteKeptFile(const QString& path,
                     const std::function<void(const MappedKeptFile& current, const KeptFileWrite& write)>& change)
{
    makeFolderFor(path);
    const Lock lock(path);
    const MappedKeptFile current(path, std::numeric_limits<qsizetype>::max(), MappedKeptFile::Reading::OnDemand);
    // A name of its own beside the file: never one a user's file has.
    QByteArray temporary = QFile::encodeName(path) + ".new-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        fail("Cannot write", path, errno);
    bool closed = false;
    auto failWith = [&](int error) {
        closed = true;
        ::close(fd);
        ::unlink(temporary.constData());
        fail("Cannot write", path, error);
    };
    ::fchmod(fd, 0644);
    constexpr qsizetype kBuffer = qsizetype(1) << 20;
    QByteArray buffer;
    buffer.reserve(kBuffer);
    auto flush = [&] {
        if (!writeAll(fd, buffer.constData(), buffer.size()))
            failWith(errno);
        buffer.clear();
    };
    try {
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
    flush();
    if (::fsync(fd) != 0)
        failWith(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail("Cannot write", path, error);
    }
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail("Cannot write", path, error);
    }
    syncFolderOf(path);
}

void AppendToKeptFile(const QString& path, const QByteArray& header, const QByteArray& lines)
{
    makeFolderFor(path);
    const Lock lock(path);
    const QByteArray native = QFile::encodeName(path);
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
    char last = '\n';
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
    if (status.st_size == 0)
        syncFolderOf(path);
}

QString MoveKeptFileAside(const QString& path)
{
    const QString stem = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    for (int n = 1;; ++n) {
        const QString aside = n == 1 ? stem : stem + QStringLiteral("-%1").arg(n);
        const QByteArray to = QFile::encodeName(aside);
        // A hard link never replaces a file; where links are not made,
        // a rename to a name that is free.
        if (::link(from.constData(), to.constData()) == 0) {
            if (::unlink(from.constData()) != 0)
                fail("Cannot move aside", path, errno);
            return aside;
        }
        if (errno == EEXIST)
            continue;
        struct stat status {};
        if (::lstat(to.constData(), &status) == 0)
            continue;
        if (::rename(from.constData(), to.constData()) != 0)
            fail("Cannot move aside", path, errno);
        return aside;
    }
}

void WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    writeAtomically(path, bytes);
}

QString KeptFilePath(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Veltrascope/") + name;
}

QString KeptDataPath(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Veltrascope/") + name;
}

} // namespace platform
