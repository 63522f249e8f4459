#pragma once
// Lab cameras (GigE Vision, USB3 Vision) through Aravis. Frames arrive on
// Aravis's stream thread and are copied into the ring; frames of another
// size or pixel format than the stream was opened for are refused with a
// reason. No frame for a while, or the camera's control lost (unplugged,
// switched off), ends the ring with what happened.

#include "camera/live_camera.h"

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace camera {

// The Aravis devices found, with a note when none was and why.
CameraListing ListAravisCameras();

class AravisCamera : public LiveCamera {
public:
    // Opens the camera whose id, serial or address is `id`.
    explicit AravisCamera(const std::string& id);
    ~AravisCamera() override;

    const CameraInfo& Info() const override { return info_; }
    void Start(FrameRing& ring) override;
    void Stop() override;
    std::optional<Setting> Exposure() const override;
    std::optional<Setting> Gain() const override;
    void SetExposure(double microsecond) override;
    void SetGain(double decibel) override;

    // How long without a frame before the stream counts as stopped.
    static std::chrono::milliseconds Silence(double frameRate);

    struct Native;

private:
    void watch();

    CameraInfo info_;
    std::unique_ptr<Native> native_;
    FrameRing* ring_ = nullptr;
    std::thread watcher_;
    std::atomic<bool> stopping_{false};
    std::mutex wait_;
    std::condition_variable wake_;
};

} // namespace camera
