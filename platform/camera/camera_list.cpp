/*
 * Merges the Aravis and webcam listings, Aravis devices first, cameras and notes alike, and opens
 * an id as a webcam when it starts with the webcam prefix, else through Aravis.
 */
#include "camera/camera_list.h"

#include "camera/aravis_camera.h"
#include "camera/webcam.h"

namespace camera {

CameraListing ListCameras()
{
    CameraListing all = ListAravisCameras();
    CameraListing webcams = ListWebcams();
    all.cameras.insert(all.cameras.end(), webcams.cameras.begin(), webcams.cameras.end());
    all.notes.insert(all.notes.end(), webcams.notes.begin(), webcams.notes.end());
    return all;
}

std::unique_ptr<LiveCamera> OpenCamera(const std::string& id)
{
    if (id.rfind(kWebcamPrefix, 0) == 0)
        return std::make_unique<Webcam>(id);
    return std::make_unique<AravisCamera>(id);
}

} // namespace camera
