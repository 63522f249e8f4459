#include "folder_listing.h"

#include "native_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace platform {

std::vector<FolderEntry> ListFolder(const QByteArray& folder)
{
    DIR* stream = ::opendir(folder.constData());
    if (stream == nullptr) {
        const int reason = errno;
        throw FolderError("Cannot read folder " + ShownName(folder).toStdString() + ": " + std::strerror(reason));
    }
    std::vector<FolderEntry> entries;
    while (const dirent* item = ::readdir(stream)) {
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        FolderEntry entry{name, ShownName(name), false, false};
        // Links count as what they lead to; a broken one is neither.
        struct stat info {};
        if (::stat(JoinPath(folder, name).constData(), &info) == 0) {
            entry.folder = S_ISDIR(info.st_mode);
            entry.file = S_ISREG(info.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(stream);
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        const int order = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return entries;
}

} // namespace platform
