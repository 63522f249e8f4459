#pragma once
// The measuring thread of a live camera: it takes the newest frame from
// the ring whenever the previous measurement has finished (frames that
// arrive meanwhile are shown, not measured, and counted as passed over)
// and measures its whole pattern as the picture window's p key does.
// Stop ends a measurement at its next tile.

#include "camera/camera_frame.h"
#include "camera/frame_ring.h"

#include "logic/calibration.h"
#include "logic/intensity_grid.h"
#include "logic/lattice_fit.h"
#include "logic/spot_fit.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace camera {

struct LiveMeasurement {
    std::uint64_t sequence = 0; // the frame's
    std::chrono::system_clock::time_point taken;
    std::chrono::steady_clock::time_point arrived, finished;
    std::uint64_t dropped = 0;  // frames since the previous measured one that were not measured
    std::optional<logic::LatticeResult> lattice; // its uncertainties include the set-up's
    std::string error;          // why there is no lattice
    double saturatedShare = 0;  // of the brightest spot's pixels (within two widths of its centre)
    int saturatedPixels = 0;    // of the brightest spot, left out of its fit
    std::vector<logic::SpotCentre> spots; // found, brightest first (the lattice's `used` says which it took)
    std::shared_ptr<const CameraFrame> frame; // the frame measured
};

// A frame's levels as the fits take them; the top level saturated.
logic::IntensityGrid GridOf(const CameraFrame& frame);

// Measures `grid` under `setUp` (on `threads` threads), stopping early
// once `cancelled` says so (then with an error and no lattice).
LiveMeasurement MeasureFrame(const logic::IntensityGrid& grid, const logic::Calibration& setUp, unsigned threads,
                             const std::function<bool()>& cancelled = {});

class LiveMeasurer {
public:
    using Delivery = std::function<void(const LiveMeasurement&)>;
    // `delivered` runs on the measuring thread, once a frame; `ended`
    // once, when the ring has ended and its last frame is measured.
    LiveMeasurer(FrameRing& ring, logic::Calibration setUp, unsigned threads, Delivery delivered,
                 std::function<void()> ended = {});
    ~LiveMeasurer();
    void Stop();

private:
    void run();

    FrameRing& ring_;
    const logic::Calibration setUp_;
    const unsigned threads_;
    Delivery delivered_;
    std::function<void()> ended_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace camera
