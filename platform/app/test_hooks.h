#pragma once
// Hooks by which the tests hold long work at a known point. Production code
// never sets them: the background work and the progress window read them,
// only tests set them.

#include "app/background_work.h"

#include <cstdint>
#include <functional>

namespace platform {

// Called on the worker thread before each work; lets a test hold the work
// at its start (until it is cancelled, say).
void SetWorkStartForTesting(std::function<void(WorkProgress&)> observer);

// Called on the worker thread each time a load reports rows done, before a
// cancel is looked at; lets a test hold a load at a known point.
void SetLoadObserverForTesting(std::function<void(std::uint32_t rowsDone)> observer);

} // namespace platform
