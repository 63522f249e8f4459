/*
 * Turns file-system names, kept as raw bytes, into text to show, and cleans, splits and joins byte
 * paths without touching the disk except for the working folder. ShownName walks the bytes with
 * utf8SequenceLength and escapes each byte that does not start a valid sequence.
 */
#include "files/native_path.h"

#include <QList>

#include <unistd.h>

namespace platform {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0.
int utf8SequenceLength(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    int length = 0;
    char32_t minimum = 0;
    char32_t code = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

} // namespace

// For the bytes 61 FF 62 the result is a\xFFb. Valid stretches between escaped bytes are converted
// as they stand.
QString ShownName(const QByteArray& native)
{
    // Runs of valid UTF-8 are converted whole (a name usually is one run).
    QString shown;
    qsizetype run = 0;
    qsizetype at = 0;
    while (at < native.size()) {
        const int length = utf8SequenceLength(native, at);
        if (length != 0) {
            at += length;
            continue;
        }
        shown += QString::fromUtf8(native.constData() + run, at - run);
        shown += QString::asprintf("\\x%02X", static_cast<unsigned char>(native[at]));
        run = ++at;
    }
    // run stays 0 only when no byte was escaped, so the whole name is converted in one call.
    if (run == 0)
        return QString::fromUtf8(native);
    shown += QString::fromUtf8(native.constData() + run, at - run);
    return shown;
}

QByteArray CleanPath(const QByteArray& native)
{
    QByteArray absolute = native;
    // A relative path is taken against the working folder. If getcwd fails, "/" is used instead.
    if (!absolute.startsWith('/')) {
        char buffer[4096];
        const char* here = ::getcwd(buffer, sizeof buffer);
        absolute = QByteArray(here != nullptr ? here : "/") + '/' + absolute;
    }
    QList<QByteArray> parts;
    for (const QByteArray& part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // A ".." at the root is dropped, so "/../a" becomes "/a". Empty parts from doubled slashes
        // are skipped, and no parts gives "/".
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    return '/' + parts.join('/');
}

QByteArray ParentPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // A path with no slash, or only the leading one ("/a"), gives "/".
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray JoinPath(const QByteArray& folder, const QByteArray& name)
{
    // Avoids a doubled slash when the folder is "/".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace platform
