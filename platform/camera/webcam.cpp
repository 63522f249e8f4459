/*
 * Lists and opens webcams through Qt Multimedia. The constructor finds the device and wires it
 * through a capture session to a video sink. It connects the sink's frames to received and the
 * camera's errors to ending the ring. Start sets the ring before starting the camera. received
 * turns each frame into 8-bit grey, fixes the stream's size on the first frame and pushes a copy.
 */
#include "camera/webcam.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstring>

namespace camera {

namespace {

CameraInfo infoOf(const QCameraDevice& device)
{
    CameraInfo info;
    info.kind = CameraKind::Webcam;
    // The id carries the prefix so that OpenCamera routes it here; address keeps the bare device
    // id.
    info.id = kWebcamPrefix + device.id().toStdString();
    info.name = device.description().toStdString();
    info.address = device.id().toStdString();
    return info;
}

} // namespace

CameraListing ListWebcams()
{
    CameraListing listing;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        listing.cameras.push_back(infoOf(device));
    if (listing.cameras.empty())
        listing.notes.push_back("no webcam found (Qt Multimedia lists no video input; a webcam is a /dev/video* "
                                "device the user may read)");
    return listing;
}

Webcam::Webcam(const std::string& id)
{
    // Either form of the id is accepted: prefixed, as listed, or bare.
    const std::string wanted = id.rfind(kWebcamPrefix, 0) == 0 ? id.substr(std::strlen(kWebcamPrefix)) : id;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        if (device.id().toStdString() == wanted) {
            info_ = infoOf(device);
            camera_ = std::make_unique<QCamera>(device);
            break;
        }
    }
    if (!camera_)
        throw CameraError("there is no webcam \"" + id + "\"");
    session_ = std::make_unique<QMediaCaptureSession>();
    sink_ = std::make_unique<QVideoSink>();
    session_->setCamera(camera_.get());
    session_->setVideoSink(sink_.get());
    connect(sink_.get(), &QVideoSink::videoFrameChanged, this, &Webcam::received);
    connect(camera_.get(), &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
        // Errors before Start or after Stop are ignored, since ring_ is then null.
        if (ring_ != nullptr)
            ring_->End("the webcam stopped: " + text.toStdString());
    });
}

Webcam::~Webcam() { Stop(); }

void Webcam::Start(FrameRing& ring)
{
    // The ring is set before the camera starts, so the first frame has somewhere to go.
    ring_ = &ring;
    camera_->start();
}

void Webcam::Stop()
{
    if (camera_)
        camera_->stop();
    // End keeps its first reason, so a webcam error reported earlier is not replaced by this one.
    if (ring_ != nullptr)
        ring_->End("the camera was closed");
    ring_ = nullptr;
}

void Webcam::received(const QVideoFrame& videoFrame)
{
    if (ring_ == nullptr || !videoFrame.isValid())
        return;
    const QImage grey = videoFrame.toImage().convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull()) {
        ring_->CountRefused("a frame Qt Multimedia could not convert");
        return;
    }
    // The first frame fixes the size; e.g. after 640 x 480, a 1280 x 720 frame is refused and
    // counted.
    if (width_ == 0) {
        width_ = grey.width();
        height_ = grey.height();
    }
    if (grey.width() != width_ || grey.height() != height_) {
        ring_->CountRefused("a frame of " + std::to_string(grey.width()) + " x " + std::to_string(grey.height()) +
                            " px, the stream was opened for " + std::to_string(width_) + " x " +
                            std::to_string(height_) + " px");
        return;
    }
    auto frame = std::make_shared<CameraFrame>();
    frame->width = width_;
    frame->height = height_;
    frame->bits = 8;
    frame->bytes.resize(std::size_t(width_) * std::size_t(height_));
    // Copied row by row because a QImage row may be padded past width_ bytes.
    for (int y = 0; y < height_; ++y)
        std::memcpy(frame->bytes.data() + std::size_t(y) * width_, grey.constScanLine(y), std::size_t(width_));
    // Sequences start at 1, as the ring's lastTaken_ of 0 requires.
    frame->sequence = ++sequence_;
    frame->arrived = std::chrono::steady_clock::now();
    frame->taken = std::chrono::system_clock::now();
    ring_->Push(std::move(frame));
}

} // namespace camera
