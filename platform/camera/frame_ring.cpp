/*
 * A fixed ring of shared frames under one mutex. Push writes slot next_ and advances it, so the
 * slot before next_ holds the newest frame. TakeNewest waits on the condition variable for a
 * sequence above the last one taken. End and WakeUp both release a waiting taker, and pushes after
 * End are ignored.
 */
#include "camera/frame_ring.h"

namespace camera {

// A capacity of 0 becomes 1, so the modulo in Push and Newest never divides by zero.
FrameRing::FrameRing(std::size_t capacity) : slots_(capacity == 0 ? 1 : capacity) {}

void FrameRing::Push(std::shared_ptr<const CameraFrame> frame)
{
    {
        const std::lock_guard lock(mutex_);
        if (ended_)
            return;
        slots_[next_] = std::move(frame);
        next_ = (next_ + 1) % slots_.size();
        ++counts_.arrived;
    }
    changed_.notify_all();
}

void FrameRing::CountLost(std::uint64_t frames)
{
    const std::lock_guard lock(mutex_);
    counts_.lost += frames;
    lostPending_ += frames;
}

void FrameRing::CountRefused(const std::string& reason)
{
    const std::lock_guard lock(mutex_);
    ++counts_.refused;
    ++lostPending_;
    lastRefusal_ = reason;
}

void FrameRing::End(const std::string& reason)
{
    {
        const std::lock_guard lock(mutex_);
        // Only the first End's reason is kept; a later End changes nothing.
        if (!ended_)
            endReason_ = reason;
        ended_ = true;
    }
    changed_.notify_all();
}

void FrameRing::WakeUp()
{
    {
        const std::lock_guard lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

std::optional<TakenFrame> FrameRing::TakeNewest()
{
    std::unique_lock lock(mutex_);
    const auto newest = [this]() -> const std::shared_ptr<const CameraFrame>& {
        return slots_[(next_ + slots_.size() - 1) % slots_.size()];
    };
    // Wakes on end, on WakeUp, or once the newest slot holds a sequence above lastTaken_; an empty
    // ring or an already taken frame keeps it waiting.
    changed_.wait(lock, [&] { return ended_ || woken_ || (newest() && newest()->sequence > lastTaken_); });
    woken_ = false;
    if (!newest() || newest()->sequence <= lastTaken_)
        return std::nullopt;
    TakenFrame taken;
    taken.frame = newest();
    // For example, last taken 3, newest 7, and two lost or refused since: 7 - 3 - 1 + 2 = 5 passed
    // over. counts_.passedOver gets only the 3 skipped pushes, because lost and refused frames
    // have counts of their own.
    taken.passedOver = taken.frame->sequence - lastTaken_ - 1 + lostPending_;
    counts_.passedOver += taken.frame->sequence - lastTaken_ - 1;
    ++counts_.taken;
    lostPending_ = 0;
    lastTaken_ = taken.frame->sequence;
    return taken;
}

std::shared_ptr<const CameraFrame> FrameRing::Newest() const
{
    const std::lock_guard lock(mutex_);
    return slots_[(next_ + slots_.size() - 1) % slots_.size()];
}

RingCounts FrameRing::Counts() const
{
    const std::lock_guard lock(mutex_);
    RingCounts counts = counts_;
    return counts;
}

bool FrameRing::Ended() const
{
    const std::lock_guard lock(mutex_);
    return ended_;
}

std::string FrameRing::EndReason() const
{
    const std::lock_guard lock(mutex_);
    return endReason_;
}

std::string FrameRing::LastRefusal() const
{
    const std::lock_guard lock(mutex_);
    return lastRefusal_;
}

} // namespace camera
