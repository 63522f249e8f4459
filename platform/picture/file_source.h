#pragma once
// A file read in pieces through one reusable buffer, so that decoding a
// picture never holds the whole file in memory beside its pixels.

#include "bmp/byte_source.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace platform {

class FileSource final : public bmp::ByteSource {
public:
    // Opens the file by its native path; throws PictureError "Cannot open
    // file <path>: <reason>" for anything but a regular file (a FIFO or a
    // device is refused at once, never waited on), and for a read that fails.
    explicit FileSource(const QByteArray& nativePath);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() const override { return size_; }
    const std::uint8_t* bytes(std::uint64_t offset, std::size_t length) override;
    void copyTo(std::uint64_t offset, std::size_t length, std::uint8_t* destination) override;
    std::unique_ptr<bmp::ByteSource> another() override;
    // Throws PictureError "Cannot open file <path>: the file changed while
    // it was read" when its size or modification time is no longer what
    // they were when it was opened (a file written over in place).
    void CheckUnchanged() const;
    // The open file, for readers of other formats (read with pread or a
    // duplicate of it: the source reads by offset, so its position is free).
    int Descriptor() const { return fd_; }
    // The name messages show.
    const QString& ShownPath() const { return path_; }

private:
    FileSource(const QString& path, int fd, std::uint64_t size) : path_(path), fd_(fd), size_(size) {}
    static std::string systemReason(int error);
    [[noreturn]] void throwCannotOpen(const std::string& reason) const;
    void readInto(std::uint64_t offset, std::size_t length, std::uint8_t* destination) const;

    QString path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    struct timespec modified_ {};
    std::vector<std::uint8_t> buffer_;
};

} // namespace platform
