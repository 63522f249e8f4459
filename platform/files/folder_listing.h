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
// any letter case. Throws FolderError "Cannot read folder <path>: <reason>".
std::vector<FolderEntry> ListFolder(const QByteArray& folder);

} // namespace platform
