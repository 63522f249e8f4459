#pragma once
// File and folder names as the file system stores them: bytes, usually
// UTF-8 but not always (names copied from older systems often carry a
// legacy encoding). We keep the bytes to open a file, and show a text in
// which every byte that is not valid UTF-8 reads as \xNN.

#include <QByteArray>
#include <QString>

namespace platform {

QString ShownName(const QByteArray& native);

// An absolute path with "." and ".." taken away by the letters, so that a
// folder entered through a link is left the way it was entered.
QByteArray CleanPath(const QByteArray& native);
// The parent folder of a clean absolute path ("/" for "/").
QByteArray ParentPath(const QByteArray& path);
QByteArray JoinPath(const QByteArray& folder, const QByteArray& name);

} // namespace platform
