#pragma once
// Every camera the program can measure live from: lab cameras (Aravis),
// then webcams (Qt Multimedia), and a camera opened by its id.

#include "camera/live_camera.h"

#include <memory>

namespace camera {

CameraListing ListCameras();

// A webcam's id starts "webcam:"; any other is an Aravis device's id,
// serial number or address. Throws CameraError.
std::unique_ptr<LiveCamera> OpenCamera(const std::string& id);

} // namespace camera
