/*
 * Turns camera frames into lattice measurements. GridOf converts a frame's levels to floats with a
 * saturation mask, and MeasureFrame runs the pattern measurement on that grid. LiveMeasurer's
 * thread loops: it takes the newest frame from the ring, measures it and hands the result to the
 * delivery callback. Stop sets the flag that the measurement polls and wakes the ring, so the
 * thread leaves both a wait and a measurement.
 */
#include "camera/live_measurer.h"

#include "logic/pattern_measurement.h"

#include <algorithm>
#include <cmath>

namespace camera {

logic::IntensityGrid GridOf(const CameraFrame& frame)
{
    logic::IntensityGrid grid;
    grid.width = frame.width;
    grid.height = frame.height;
    const std::size_t n = std::size_t(frame.width) * std::size_t(frame.height);
    grid.values.resize(n);
    // The top level counts as saturated, e.g. 4095 for 12 bits, 255 for 8 bits.
    const std::uint16_t top = std::uint16_t((1u << frame.bits) - 1);
    bool anySaturated = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t v = frame.At(i);
        grid.values[i] = float(v);
        anySaturated = anySaturated || v >= top;
    }
    // The mask is built only when some pixel reaches the top, so an unsaturated frame leaves it
    // empty.
    if (anySaturated) {
        grid.saturated.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i)
            grid.saturated[i] = frame.At(i) >= top ? 1 : 0;
    }
    return grid;
}

namespace {

// The saturated share of the pixels within two widths of the spot's centre.
double saturatedShare(const logic::IntensityGrid& grid, const logic::SpotCentre& spot)
{
    if (grid.saturated.empty())
        return 0;
    // For example, sigmaMajor 3 gives radius 6; the box around the centre is clipped to the grid,
    // and only pixels within the circle are counted.
    const double radius = std::max(1.0, 2 * spot.sigmaMajor);
    const int x0 = std::max(0, int(std::floor(spot.x - radius))), x1 = std::min(grid.width - 1, int(std::ceil(spot.x + radius)));
    const int y0 = std::max(0, int(std::floor(spot.y - radius))), y1 = std::min(grid.height - 1, int(std::ceil(spot.y + radius)));
    int inside = 0, saturated = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (std::hypot(x - spot.x, y - spot.y) <= radius) {
                ++inside;
                saturated += grid.saturatedAt(grid.index(x, y)) ? 1 : 0;
            }
    return inside > 0 ? double(saturated) / inside : 0;
}

} // namespace

LiveMeasurement MeasureFrame(const logic::IntensityGrid& grid, const logic::Calibration& setUp, unsigned threads,
                             const std::function<bool()>& cancelled)
{
    LiveMeasurement m;
    logic::LatticeSetup setup;
    setup.wavelength = setUp.wavelength;
    setup.screenDistance = setUp.screenDistance;
    logic::PatternWork work;
    work.threads = std::max(1u, threads);
    work.cancelled = cancelled;
    const logic::PatternMeasurement measured = logic::MeasurePattern(grid, setup, std::nullopt, &work);
    // A cancelled measurement returns only the error, with no spots or lattice.
    if (cancelled && cancelled()) {
        m.error = "stopped";
        return m;
    }
    // Spots and saturation are filled before the lattice check, so a frame without a lattice still
    // reports its spots.
    for (const logic::PatternSpot& spot : measured.spots)
        m.spots.push_back(spot.centre);
    if (!measured.spots.empty()) {
        m.saturatedShare = saturatedShare(grid, measured.spots.front().centre);
        m.saturatedPixels = measured.spots.front().centre.saturatedPixels;
    }
    if (!measured.search.lattice) {
        m.error = "No lattice: " + measured.search.reason;
        return m;
    }
    logic::LatticeResult lattice = *measured.search.lattice;
    // The fitted uncertainty is widened by the set-up's; the second spacing applies only to a
    // two-dimensional lattice.
    lattice.uSpacing = logic::WithSetupUncertainty(lattice.spacing, lattice.uSpacing, setUp);
    if (lattice.dimensions == 2)
        lattice.uSpacing2 = logic::WithSetupUncertainty(lattice.spacing2, lattice.uSpacing2, setUp);
    m.lattice = lattice;
    return m;
}

LiveMeasurer::LiveMeasurer(FrameRing& ring, logic::Calibration setUp, unsigned threads, Delivery delivered,
                           std::function<void()> ended)
    : ring_(ring), setUp_(std::move(setUp)), threads_(threads), delivered_(std::move(delivered)), ended_(std::move(ended))
{
    // Started in the body, so every member that run reads is set before the thread begins.
    thread_ = std::thread([this] { run(); });
}

LiveMeasurer::~LiveMeasurer() { Stop(); }

void LiveMeasurer::Stop()
{
    stopping_ = true;
    // stopping_ is set before the wake, so a TakeNewest that returns nothing leads the loop to see
    // the flag.
    ring_.WakeUp();
    if (thread_.joinable())
        thread_.join();
}

void LiveMeasurer::run()
{
    while (!stopping_) {
        const std::optional<TakenFrame> taken = ring_.TakeNewest();
        // Nothing taken means woken or ended; only an ended ring ends the loop, and a wake-up goes
        // back to check stopping_.
        if (!taken) {
            if (ring_.Ended())
                break;
            continue;
        }
        const logic::IntensityGrid grid = GridOf(*taken->frame);
        LiveMeasurement m = MeasureFrame(grid, setUp_, threads_, [this] { return stopping_.load(); });
        // A stopped measurement is dropped undelivered, and ended_ is not called.
        if (stopping_)
            return;
        m.sequence = taken->frame->sequence;
        m.taken = taken->frame->taken;
        m.arrived = taken->frame->arrived;
        m.finished = std::chrono::steady_clock::now();
        m.dropped = taken->passedOver;
        m.frame = taken->frame;
        delivered_(m);
    }
    // ended_ runs only when the ring ended by itself, not after Stop.
    if (!stopping_ && ended_)
        ended_();
}

} // namespace camera
