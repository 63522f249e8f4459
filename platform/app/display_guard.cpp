#include "display_guard.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

const char* guardedProgram = "program";
QtMessageHandler previousHandler = nullptr;
// What the platform said before it gave up: its reason.
QStringList platformWarnings;

bool saysNoDisplay(const QString& text)
{
    return text.contains(QLatin1String("connect to display"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("wl_display"), Qt::CaseInsensitive);
}

void reportNoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            platformWarnings << message;
        if (previousHandler != nullptr)
            previousHandler(type, context, message);
        return;
    }
    const bool noDisplay = saysNoDisplay(message) || std::any_of(platformWarnings.begin(), platformWarnings.end(), saysNoDisplay);
    if (noDisplay) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "%s: cannot open its windows: no display could be reached (DISPLAY=%s); "
                     "start it from a desktop session, or under Xvfb\n",
                     guardedProgram, display != nullptr && *display != '\0' ? display : "unset");
    } else {
        // The platform's own words: a missing or broken plugin, say.
        QStringList reason = platformWarnings;
        reason << message.section(QLatin1Char('\n'), 0, 0);
        std::fprintf(stderr, "%s: cannot open its windows: %s\n", guardedProgram,
                     reason.join(QLatin1String("; ")).toLocal8Bit().constData());
    }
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
