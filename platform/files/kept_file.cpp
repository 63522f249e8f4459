#include "kept_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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

std::optional<QByteArray> readWhole(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail("Cannot read", path, errno);
    }
    QByteArray bytes;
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
        if (bytes.size() > (16 << 20)) {
            ::close(fd);
            throw KeptFileError(QStringLiteral("Cannot read %1: it is larger than 16 MiB").arg(path).toStdString());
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

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("Cannot write", path, errno);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            const int error = put < 0 ? errno : ENOSPC;
            ::close(fd);
            ::unlink(temporary.constData());
            fail("Cannot write", path, error);
        }
        written += put;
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
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

std::optional<QByteArray> ReadKeptFile(const QString& path)
{
    return readWhole(path);
}

void UpdateKeptFile(const QString& path, const std::function<QByteArray(const std::optional<QByteArray>& current)>& change)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        fail("Cannot write", path, errno != 0 ? errno : EACCES);
    const Lock lock(path);
    const QByteArray bytes = change(readWhole(path));
    writeAtomically(path, bytes);
}

QString KeptFilePath(const QString& name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Veltrascope/") + name;
}

} // namespace platform
