#pragma once
// The messages with which the readers of PNG, JPEG and TIFF pictures refuse
// a file: "Cannot read picture <path>: <what is wrong>.", thrown as
// PictureError.

#include "picture/file_source.h"

#include <cstdint>
#include <string>

namespace platform {

[[noreturn]] void ThrowUnreadable(const FileSource& file, const std::string& what);

// "…: the file is damaged or cut short (<the library's words>)."
[[noreturn]] void ThrowDamaged(const FileSource& file, const std::string& libraryMessage);

// "…: it is too large to open (W x H pixels)."
[[noreturn]] void ThrowTooLarge(const FileSource& file, std::uint64_t width, std::uint64_t height);

} // namespace platform
