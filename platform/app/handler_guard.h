#pragma once
// Runs an event handler of ours; an error it raises is shown in the
// application's error box, the rest of the handler is skipped and the event
// loop goes on. Every place where the component layer calls a handler goes
// through here, so no exception ever unwinds through Qt's own frames.

#include <functional>

namespace platform {

void CallHandler(const std::function<void()>& handler);

} // namespace platform
