#pragma once
// What a folder holds, read by the folder's native path with the system's
// own calls, so that no entry is dropped for a name that is not UTF-8.

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <vector>

namespace platform {

// A folder that cannot be read; the message says which and why.
class FolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FolderEntry {
    QByteArray name;     // as stored
    QString shown;       // as shown (see ShownName)
    bool folder = false; // a folder, or a link to one
    bool file = false;   // a regular file, or a link to one
};

// The entries of `folder` but "." and "..", sorted by their shown names in
// any letter case; with `only`, just its folders or its regular files (a
// large folder's other entries then cost nothing). Throws FolderError
// "Cannot read folder <path>: <reason>".
enum class FolderEntryKind { Any, Folder, File };
std::vector<FolderEntry> ListFolder(const QByteArray& folder, FolderEntryKind only = FolderEntryKind::Any);

} // namespace platform
