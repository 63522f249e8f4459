#pragma once
// A text (a name, a method, a file name: any bytes) as it is written into
// a line of a kept file, and read back byte for byte. Kept as readable
// UTF-8: a backslash, a tab, a line end or another control character, a
// byte that is not UTF-8, a byte order mark and a space at either end are
// written as escapes (\\ \t \n \r \xNN), so that the line holds the whole
// text and nothing else, and neither an editor nor trimming changes it.
// Standard library only.

#include <optional>
#include <string>
#include <string_view>

namespace logic {

std::string KeptText(std::string_view text);
// The text KeptText wrote; nothing when an escape is not one of its own.
std::optional<std::string> TextFromKept(std::string_view kept);

} // namespace logic
