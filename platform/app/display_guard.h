#pragma once
// While alive, turns Qt's abort for a display that cannot be reached into
// one clear line on standard error (with the platform's reason in it) and
// a non-zero exit code. What Qt says meanwhile is held back, and said once
// the windows could be opened.

#include <QtGlobal>

namespace platform {

class DisplayGuard {
public:
    explicit DisplayGuard(const char* programName);
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

    static constexpr int kNoDisplayExitCode = 2;
};

} // namespace platform
