#pragma once
// Long work (a load, a measurement) on a worker thread while the windows
// keep repainting: the pointer busy and all input held back; after half a
// second a progress window says what runs, with a Cancel button (Esc and
// closing it cancel too). Handlers still run in order on the interface
// thread; the work touches no Qt object of the interface.

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QWidget;

namespace platform {

inline constexpr int kProgressDelayMs = 500;

// What the work and the interface share: how far the work has come, and
// the user's request to stop, which the work looks at often.
struct WorkProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> cancelled{false};
};

// Runs `work` and returns once it has ended: true when it ran to its end,
// false when the user cancelled (whatever the work then threw or kept).
// An exception the work throws otherwise is thrown again here. `owner` is
// the window the progress window belongs to (it takes its title). While a
// work runs another is not started (false), and a request to close a
// window is refused.
bool RunShowingProgress(const QString& label, QWidget* owner, const std::function<void(WorkProgress&)>& work);

// True while such work runs: the windows take no input then.
bool BackgroundWorkRunning();

} // namespace platform
