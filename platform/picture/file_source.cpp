/*
 * Reads a regular file by offset for the picture decoders. The constructor opens it, refuses
 * anything but a regular file, and records its size and modification time. bytes and copyTo then
 * read pieces with pread, which leaves the descriptor's position alone, and CheckUnchanged
 * compares the recorded facts with the file's current ones. Every failure is thrown as one
 * PictureError that names the shown path.
 */
#include "picture/file_source.h"

#include "files/native_path.h"
#include "picture/picture_error.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileSource::FileSource(const QByteArray& nativePath) : path_(ShownName(nativePath))
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    fd_ = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0)
        throwCannotOpen(systemReason(errno));
    struct stat info {};
    const bool statted = ::fstat(fd_, &info) == 0;
    // errno is taken here, before close, which may set it anew.
    const int error = errno;
    if (!statted || !S_ISREG(info.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throwCannotOpen(!statted                 ? systemReason(error)
                        : S_ISDIR(info.st_mode) ? systemReason(EISDIR)
                                                 : std::string("not a regular file"));
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
    modified_ = info.st_mtim;
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileSource::~FileSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::unique_ptr<bmp::ByteSource> FileSource::another()
{
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<bmp::ByteSource>(new FileSource(path_, fd, size_));
}

// The buffer only grows and is reused, so the pointer holds only until the next call to bytes. A
// read of 4 bytes after one of 4096 keeps all 4096 allocated.
const std::uint8_t* FileSource::bytes(std::uint64_t offset, std::size_t length)
{
    if (buffer_.size() < length)
        buffer_.resize(length);
    readInto(offset, length, buffer_.data());
    return buffer_.data();
}

void FileSource::copyTo(std::uint64_t offset, std::size_t length, std::uint8_t* destination)
{
    readInto(offset, length, destination);
}

void FileSource::readInto(std::uint64_t offset, std::size_t length, std::uint8_t* destination) const
{
    std::size_t done = 0;
    while (done < length) {
        // pread can return fewer bytes than asked, so the loop asks again for the rest at the
        // advanced offset.
        const ssize_t n = ::pread(fd_, destination + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A read error, or a file that shrank while being read.
        if (n < 0)
            throwCannotOpen(systemReason(errno));
        // Zero bytes before length is reached means the end of the file came first.
        if (n == 0)
            throwCannotOpen("the file became shorter while it was read");
        done += static_cast<std::size_t>(n);
    }
}

void FileSource::CheckUnchanged() const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        throwCannotOpen(systemReason(errno));
    // Size and modification time are compared down to the nanosecond, so a rewrite of equal size
    // is caught only by its time.
    if (static_cast<std::uint64_t>(info.st_size) != size_ || info.st_mtim.tv_sec != modified_.tv_sec ||
        info.st_mtim.tv_nsec != modified_.tv_nsec)
        throwCannotOpen("the file changed while it was read");
}

std::string FileSource::systemReason(int error)
{
    return std::strerror(error);
}

void FileSource::throwCannotOpen(const std::string& reason) const
{
    throw PictureError("Cannot open file " + path_.toStdString() + ": " + reason);
}

} // namespace platform
