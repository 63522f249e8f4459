/*
 * Refuses a folder, or a name whose last part has no dot or ends in one, with its own message
 * before the native loader ever sees the path.
 */
#include "cli/named_picture.h"

#include "files/native_path.h"
#include "picture/picture_error.h"
#include "picture/picture_file_loader.h"

#include <QByteArray>

#include <sys/stat.h>

QImage LoadNamedPicture(const std::string& path)
{
    const QByteArray native(path.data(), qsizetype(path.size()));
    const std::string shown = platform::ShownName(native).toStdString();
    struct stat info {};
    if (::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode))
        throw platform::PictureError(shown + " is a folder");
    // With no slash, npos + 1 wraps to 0 and the whole path is the name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        throw platform::PictureError(shown + " has no picture extension");
    return platform::LoadNativePicture(native);
}
