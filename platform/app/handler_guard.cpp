/*
 * Calls the handler when it is set, and shows any exception it throws in the error box, with its
 * message when it has one.
 */
#include "app/handler_guard.h"

#include "app/tapplication.h"

#include <exception>

namespace platform {

void CallHandler(const std::function<void()>& handler)
{
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorBox(QString::fromStdString(error.what()));
    } catch (...) {
        ShowErrorBox(QStringLiteral("Unexpected error"));
    }
}

} // namespace platform
