/*
 * Lists a folder with opendir and readdir on its native byte path, skipping "." and "..". Each
 * entry is sorted as a folder, a regular file or neither, filtered by the requested kind, and only
 * then given its shown name. The result is ordered by case-folded shown name, and entries whose
 * folded names match are ordered by their raw bytes, so the order never depends on readdir's.
 */
#include "files/folder_listing.h"

#include "files/native_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace platform {

std::vector<FolderEntry> ListFolder(const QByteArray& folder, FolderEntryKind only)
{
    DIR* stream = ::opendir(folder.constData());
    // errno is saved at once, because building the message can change it.
    if (stream == nullptr) {
        const int reason = errno;
        throw FolderError("Cannot read folder " + ShownName(folder).toStdString() + ": " + std::strerror(reason));
    }
    std::vector<FolderEntry> entries;
    while (const dirent* item = ::readdir(stream)) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        FolderEntry entry{QByteArray(), QString(), false, false};
        // The kind the folder itself records; links count as what they
        // lead to (a broken one is neither), and a file system that
        // records no kind is asked.
        if (item->d_type == DT_REG || item->d_type == DT_DIR) {
            entry.folder = item->d_type == DT_DIR;
            entry.file = item->d_type == DT_REG;
        } else if (struct stat info {}; ::stat(JoinPath(folder, item->d_name).constData(), &info) == 0) {
            entry.folder = S_ISDIR(info.st_mode);
            entry.file = S_ISREG(info.st_mode);
        }
        if ((only == FolderEntryKind::Folder && !entry.folder) || (only == FolderEntryKind::File && !entry.file))
            continue;
        entry.name = QByteArray(item->d_name);
        entry.shown = ShownName(entry.name);
        entries.push_back(std::move(entry));
    }
    ::closedir(stream);
    // Each name folded once, not at every comparison.
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(entries[i].shown.toCaseFolded(), i);
    // Equal folded keys are ordered by raw bytes: "A" and "a" fold alike, and "A" comes first.
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const int order = a.first.compare(b.first);
        return order != 0 ? order < 0 : entries[a.second].name < entries[b.second].name;
    });
    std::vector<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(entries[key.second]));
    return sorted;
}

} // namespace platform
