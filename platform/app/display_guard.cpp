#include "display_guard.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

const char* guardedProgram = "program";
QtMessageHandler previousHandler = nullptr;

void reportNoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (previousHandler != nullptr)
            previousHandler(type, context, message);
        return;
    }
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "%s: cannot open its windows: no display could be reached (DISPLAY=%s); "
                 "start it from a desktop session, or under Xvfb\n",
                 guardedProgram, display != nullptr && *display != '\0' ? display : "unset");
    std::fflush(stderr);
    std::_Exit(DisplayGuard::kNoDisplayExitCode);
}

} // namespace

DisplayGuard::DisplayGuard(const char* programName)
{
    guardedProgram = programName;
    previousHandler = qInstallMessageHandler(reportNoDisplay);
}

DisplayGuard::~DisplayGuard()
{
    qInstallMessageHandler(previousHandler);
}

} // namespace platform
