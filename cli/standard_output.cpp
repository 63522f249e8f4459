/*
 * Write, flush, then check the stream's error flag, so a failure that only the flush reveals still
 * counts.
 */
#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool WriteStandardOutput(const std::string& text, const std::string& program)
{
    // Cleared so that a reason left by earlier calls is not reported; with no reason set, EIO is
    // named.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written && std::ferror(stdout) == 0)
        return true;
    const int reason = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program.c_str(), std::strerror(reason));
    return false;
}
