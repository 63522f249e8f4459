#pragma once
// A camera that streams frames into a FrameRing: a lab camera through
// Aravis or a webcam through Qt Multimedia. Opening throws CameraError
// with what the library said; a stream that stops ends the ring with why.

#include "camera/frame_ring.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace camera {

class CameraError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class CameraKind { Aravis, Webcam };

struct CameraInfo {
    CameraKind kind = CameraKind::Aravis;
    std::string id;     // what --camera takes and the list shows first
    std::string name;   // vendor and model, or the webcam's description
    std::string serial; // empty where the device has none
    std::string address; // the IP address or device path
};

struct CameraListing {
    std::vector<CameraInfo> cameras;
    std::vector<std::string> notes; // why a kind of camera could not be looked for
};

// A GenICam feature the camera offers, with its range.
struct Setting {
    double value = 0, minimum = 0, maximum = 0;
};

class LiveCamera {
public:
    virtual ~LiveCamera() = default;
    virtual const CameraInfo& Info() const = 0;
    // Streams into `ring` until Stop; the ring is ended when the stream
    // stops by itself (with why) or when Stop is called.
    virtual void Start(FrameRing& ring) = 0;
    virtual void Stop() = 0;
    virtual std::optional<Setting> Exposure() const = 0; // microsecond
    virtual std::optional<Setting> Gain() const = 0;     // dB
    virtual void SetExposure(double) {}
    virtual void SetGain(double) {}
};

} // namespace camera
