#pragma once
// Standard output of the commands that write records or results: a write
// that fails (a full disk, a closed pipe, /dev/full) must not go unseen,
// or a truncated table would pass for a whole one.

#include <string>

// Writes `text` to standard output and flushes it. On failure, says so on
// standard error (naming the reason) and returns false; the caller then
// ends the run with a non-zero exit.
bool WriteStandardOutput(const std::string& text, const std::string& program);
