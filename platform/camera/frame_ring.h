#pragma once
// The frames between a camera and the measurement: a ring of a few, the
// newest kept, the oldest overwritten. A frame overwritten or passed over
// before it was measured is counted, so that no frame goes unaccounted
// for. Thread-safe: the camera's thread pushes, the measuring thread takes.

#include "camera/camera_frame.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace camera {

struct TakenFrame {
    std::shared_ptr<const CameraFrame> frame;
    std::uint64_t passedOver = 0; // frames that arrived since the last taken one and will never be measured
};

struct RingCounts {
    std::uint64_t arrived = 0;  // frames pushed
    std::uint64_t taken = 0;    // frames handed to the measurement
    std::uint64_t passedOver = 0; // frames never handed over
    std::uint64_t lost = 0;     // frames the camera or the link lost before they arrived
    std::uint64_t refused = 0;  // frames of a wrong size or format
};

class FrameRing {
public:
    explicit FrameRing(std::size_t capacity = 4);

    void Push(std::shared_ptr<const CameraFrame> frame);
    // Frames that never arrived (lost on the link, or refused): counted
    // with the next frame taken.
    void CountLost(std::uint64_t frames);
    void CountRefused(const std::string& reason);
    // The stream has ended (the camera stopped or was closed): takers wake.
    void End(const std::string& reason);

    // The newest frame not yet taken, waiting for one until the ring is
    // ended or `wakeUp` is called; nothing then.
    std::optional<TakenFrame> TakeNewest();
    // Without waiting: the newest frame pushed (taken or not), for display.
    std::shared_ptr<const CameraFrame> Newest() const;
    void WakeUp();

    RingCounts Counts() const;
    bool Ended() const;
    std::string EndReason() const;
    std::string LastRefusal() const;
    std::size_t Capacity() const { return slots_.size(); }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<const CameraFrame>> slots_;
    std::size_t next_ = 0;        // the slot the next push fills
    std::uint64_t lastTaken_ = 0; // the sequence of the last frame taken
    std::uint64_t lostPending_ = 0;
    RingCounts counts_;
    bool ended_ = false, woken_ = false;
    std::string endReason_, lastRefusal_;
};

} // namespace camera
