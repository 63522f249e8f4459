/*
 * Records where a measurement came from. ProvenanceOf opens the photo file, feeds its bytes in 1
 * MiB chunks to an OpenSSL SHA-256 digest while counting them, and takes the modification time
 * from the same open descriptor. madeBy then adds the program version, the calibration's name and
 * a hash of its content. AddProvenance keeps the last file's provenance in a mutex-guarded static
 * and hashes again only when the path, device, inode, size or modification time differ; the set-up
 * fields are filled anew on every call.
 */
#include "state/record_provenance.h"

#include "files/native_path.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// The program and the set-up.
void madeBy(logic::Provenance& p, const logic::Calibration& setUp)
{
    p.version = VELTRASCOPE_VERSION;
    p.calibration = setUp.name;
    // The content is hashed, not the name, so two set-ups that share a name but differ in content
    // give different hashes.
    const std::string content = logic::CalibrationContent(setUp);
    p.calibrationSha256 =
        QCryptographicHash::hash(QByteArrayView(content.data(), qsizetype(content.size())), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
}

} // namespace

logic::Provenance ProvenanceOf(const std::string& path, const logic::Calibration& setUp, const std::string& settings)
{
    logic::Provenance p;
    // By its bytes: a name that is not UTF-8 is still the user's file.
    const QByteArray native(path.data(), qsizetype(path.size()));
    auto failure = [&native](const char* what) {
        return std::runtime_error(platform::ShownName(native).toStdString() + ": " + what + ": " + std::strerror(errno));
    };
    // O_CLOEXEC keeps the descriptor from leaking into any child process started meanwhile.
    const int file = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        throw failure("cannot be read");
    // The time of the file as opened, not of whatever the name holds later.
    struct stat info {};
    // OpenSSL's digest uses the processor's SHA instructions: hashing a
    // large photo costs a few milliseconds, not more than measuring it.
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Nothing owns the descriptor yet, so it is closed by hand before the throw; a failed digest
    // set-up is reported as lack of memory.
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1) {
        ::close(file);
        throw std::bad_alloc();
    }
    std::vector<char> chunk(std::size_t(1) << 20);
    // A failed fstat leaves ok false, so the loop is skipped and the read failure below is thrown.
    bool ok = ::fstat(file, &info) == 0;
    while (ok) {
        const ssize_t read = ::read(file, chunk.data(), chunk.size());
        // A read cut short by a signal is retried; a read of 0 ends the loop at end of file with
        // ok still true.
        if (read < 0 && errno == EINTR)
            continue;
        ok = read >= 0;
        if (read <= 0)
            break;
        ok = EVP_DigestUpdate(hash.get(), chunk.data(), std::size_t(read)) == 1;
        if (!ok)
            break;
        p.bytes += std::uint64_t(read);
    }
    // errno is saved around close so the message from failure gives the read or fstat error, not
    // one from close.
    const int error = errno;
    ::close(file);
    errno = error;
    if (!ok)
        throw failure("cannot be read");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(hash.get(), digest, &length) != 1)
        throw std::bad_alloc();
    p.sha256 = QByteArray(reinterpret_cast<const char*>(digest), qsizetype(length)).toHex().toStdString();
    // For example, tv_sec 10 and tv_nsec 250000000 give 10250 ms; the result is written as ISO
    // text in UTC.
    const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    p.modified = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
    madeBy(p, setUp);
    p.settings = settings;
    return p;
}

void AddProvenance(logic::ResultRow& row, const QByteArray& path, const logic::Calibration& setUp,
                   const std::string& channel)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0)
        return;
    // A file measured again and again is hashed once.
    struct Hashed {
        QByteArray path;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified{};
        logic::Provenance provenance;
    };
    static std::mutex guard;
    static Hashed last;
    const std::lock_guard lock(guard);
    // A file replaced under the same name differs in inode, size or time, so it is hashed again.
    const bool same = last.path == path && last.device == info.st_dev && last.inode == info.st_ino &&
                      last.size == info.st_size && last.modified.tv_sec == info.st_mtim.tv_sec &&
                      last.modified.tv_nsec == info.st_mtim.tv_nsec;
    if (!same) {
        try {
            // Settings are left empty here. If the file cannot be read, last is cleared so that
            // the next call tries again, and the row gets no provenance.
            last.provenance = ProvenanceOf(path.toStdString(), setUp, "");
        } catch (const std::runtime_error&) {
            last = Hashed{};
            return;
        }
        last.path = path;
        last.device = info.st_dev;
        last.inode = info.st_ino;
        last.size = info.st_size;
        last.modified = info.st_mtim;
    }
    logic::Provenance provenance = last.provenance;
    madeBy(provenance, setUp); // the set-up may be another since
    logic::SetProvenance(row, provenance, channel);
}
