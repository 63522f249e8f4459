/*
 * Builds and throws the decoder's two errors, each carrying the fixed message the user reads.
 */
#include "bmp/bmp_error.h"

namespace bmp {

void throwInvalid(const std::string& reason)
{
    throw BmpError(BmpError::Kind::Invalid, "Bitmap image is not valid", reason);
}

void throwTooLarge(std::int64_t width, std::int64_t height)
{
    // No reason is passed, so reason() stays empty.
    throw BmpError(BmpError::Kind::TooLarge,
                   "Bitmap image is too large to open (" + std::to_string(width) + " x "
                       + std::to_string(height) + " pixels)");
}

} // namespace bmp
