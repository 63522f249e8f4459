#pragma once
// Webcams (V4L2 devices) through Qt Multimedia. Frames arrive on the
// thread the webcam was opened on, which must run an event loop; each is
// taken as its grey levels (8 bits).

#include "camera/live_camera.h"

#include <QObject>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;
class QVideoFrame;

namespace camera {

// The webcams found, with a note when none was and why.
CameraListing ListWebcams();

class Webcam : public QObject, public LiveCamera {
    Q_OBJECT

public:
    // Opens the webcam whose id (as ListWebcams gives it) is `id`.
    explicit Webcam(const std::string& id);
    ~Webcam() override;

    const CameraInfo& Info() const override { return info_; }
    void Start(FrameRing& ring) override;
    void Stop() override;
    std::optional<Setting> Exposure() const override { return std::nullopt; }
    std::optional<Setting> Gain() const override { return std::nullopt; }

private:
    void received(const QVideoFrame& frame);

    CameraInfo info_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QVideoSink> sink_;
    FrameRing* ring_ = nullptr;
    std::uint64_t sequence_ = 0;
    int width_ = 0, height_ = 0;
};

// "webcam:" and the device's id: what --camera takes for a webcam.
inline constexpr const char* kWebcamPrefix = "webcam:";

} // namespace camera
