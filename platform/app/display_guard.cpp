#include "app/display_guard.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

const char* guardedProgram = "program";
QtMessageHandler previousHandler = nullptr;
// What the platform said before it gave up: its reason.
QStringList platformWarnings;
// Every message while the windows are being opened, said only once it is
// known that they opened: a failure is said in one line of our own.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString message;
};
QList<HeldMessage> heldMessages;

bool saysNoDisplay(const QString& text)
{
    return text.contains(QLatin1String("connect to display"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("wl_display"), Qt::CaseInsensitive);
}

void reportNoDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        const QByteArray category = context.category != nullptr ? QByteArray(context.category) : QByteArray();
        if (type != QtDebugMsg && type != QtInfoMsg && category.startsWith("qt.qpa"))
            platformWarnings << message.trimmed();
        heldMessages.append({type, category, message});
        return;
    }
    const bool noDisplay = saysNoDisplay(message) || std::any_of(platformWarnings.begin(), platformWarnings.end(), saysNoDisplay);
    if (noDisplay) {
        const char* display = std::getenv("DISPLAY");
        const QStringList said = platformWarnings.filter(QLatin1String("display"), Qt::CaseInsensitive);
        std::fprintf(stderr,
                     "%s: cannot open its windows: no display could be reached (DISPLAY=%s; the platform said: %s); "
                     "start it from a desktop session, or under Xvfb\n",
                     guardedProgram, display != nullptr && *display != '\0' ? display : "unset",
                     (said.isEmpty() ? message.section(QLatin1Char('\n'), 0, 0) : said.join(QLatin1String("; ")))
                         .toLocal8Bit()
                         .constData());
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
    // The windows opened: what was said meanwhile is said now.
    for (const HeldMessage& held : std::exchange(heldMessages, {})) {
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.isEmpty() ? nullptr : held.category.constData());
        if (previousHandler != nullptr)
            previousHandler(held.type, context, held.message);
        else
            std::fprintf(stderr, "%s\n", held.message.toLocal8Bit().constData());
    }
    platformWarnings.clear();
}

} // namespace platform
