#pragma once
// Work shared out over threads, the one way the program does so. Standard
// library only.

#include <functional>

namespace logic {

// Runs `work` on `threads` threads at once (at least one: this thread is one
// of them) and returns when every one has returned. A thread that cannot be
// started leaves its share to the others, so `work` takes its items from a
// counter it shares rather than being handed a part. What `work` throws on
// this thread is thrown on once the others have finished; it must not throw
// on the others.
void RunOnThreads(unsigned threads, const std::function<void()>& work);

} // namespace logic
