/*
 * Builds the refusal messages of the picture readers and throws them as PictureError. ThrowDamaged
 * and ThrowTooLarge only word the part after the path.
 */
#include "picture/read_failure.h"

#include "picture/picture_error.h"

namespace platform {

void ThrowUnreadable(const FileSource& file, const std::string& what)
{
    throw PictureError("Cannot read picture " + file.ShownPath().toStdString() + ": " + what + ".");
}

void ThrowDamaged(const FileSource& file, const std::string& libraryMessage)
{
    // With an empty library message the bare wording is kept, without empty brackets.
    std::string what = "the file is damaged or cut short";
    if (!libraryMessage.empty())
        what += " (" + libraryMessage + ")";
    ThrowUnreadable(file, what);
}

void ThrowTooLarge(const FileSource& file, std::uint64_t width, std::uint64_t height)
{
    ThrowUnreadable(file, "it is too large to open (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)");
}

} // namespace platform
