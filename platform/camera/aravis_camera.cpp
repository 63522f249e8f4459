/*
 * Opens a GigE Vision or USB3 Vision camera through Aravis, makes sure it sends grey frames, and
 * streams them into a FrameRing. Native holds the Aravis handles and the state shared by two
 * threads: the stream callback, which checks and copies each buffer in received, and the watcher
 * thread, which ends the ring when the camera's control is lost or frames stop coming. The
 * constructor opens the camera and reads its format and frame size. Start(ring) begins acquisition
 * and Stop ends it; the destructor calls Stop before releasing the camera.
 */
#include "camera/aravis_camera.h"

#include <arv.h>

#include <algorithm>
#include <cstring>

namespace camera {

namespace {

// Null becomes an empty string, so the result can always be joined with +.
std::string textOf(const char* text) { return text != nullptr ? text : ""; }

// The error's message, freed.
std::string said(GError* error)
{
    // The error is freed once its text is copied. A null error or an empty message gives "no
    // reason given".
    std::string message = error != nullptr ? textOf(error->message) : "";
    if (error != nullptr)
        g_error_free(error);
    return message.empty() ? "no reason given" : message;
}

// Significant bits of a grey pixel format, or 0 for one not measured.
int greyBits(ArvPixelFormat format)
{
    // The result becomes each frame's bits; 0 makes the constructor ask for Mono8 instead.
    switch (format) {
    case ARV_PIXEL_FORMAT_MONO_8: return 8;
    case ARV_PIXEL_FORMAT_MONO_10: return 10;
    case ARV_PIXEL_FORMAT_MONO_12: return 12;
    case ARV_PIXEL_FORMAT_MONO_14: return 14;
    case ARV_PIXEL_FORMAT_MONO_16: return 16;
    default: return 0;
    }
}

// For example, sizeText(640, 480) gives "640 x 480 px".
std::string sizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height) + " px"; }

} // namespace

// Shared by the stream callback and the watcher. The fields that the watcher reads while frames
// arrive, lastArrival and controlLost, are atomic.
struct AravisCamera::Native {
    ArvCamera* camera = nullptr;
    ArvStream* stream = nullptr;
    int width = 0, height = 0, bits = 8;
    ArvPixelFormat format = ARV_PIXEL_FORMAT_MONO_8;
    FrameRing* ring = nullptr;
    std::uint64_t sequence = 0;          // the stream thread's only
    std::uint64_t lastFrameId = 0;       // the stream thread's only
    std::atomic<std::int64_t> lastArrival{0}; // steady clock, ns
    std::atomic<bool> controlLost{false};
    gulong lostHandler = 0;

    void received(ArvBuffer* buffer);
};

void AravisCamera::Native::received(ArvBuffer* buffer)
{
    // The time is taken before any checks or copying, so it marks when the buffer reached this
    // callback.
    const auto now = std::chrono::steady_clock::now();
    // The frame ids the link skipped were frames lost on the way (16-bit
    // ids wrap past 65535 to 1).
    const std::uint64_t id = arv_buffer_get_frame_id(buffer);
    // With a last id of 10 and an id of 13, two frames are counted lost. A gap of 1000 or more, or
    // a lower id after a wrap, counts nothing. An id of 0 is never kept as the last one.
    if (lastFrameId != 0 && id > lastFrameId + 1 && id - lastFrameId < 1000)
        ring->CountLost(id - lastFrameId - 1);
    if (id != 0)
        lastFrameId = id;
    const ArvBufferStatus status = arv_buffer_get_status(buffer);
    // A size mismatch is reported as a refusal with a reason; any other failed buffer counts as
    // one lost frame.
    if (status != ARV_BUFFER_STATUS_SUCCESS) {
        if (status == ARV_BUFFER_STATUS_SIZE_MISMATCH)
            ring->CountRefused("a frame larger than " + sizeText(width, height) + ", the size the stream was opened for");
        else
            ring->CountLost(1);
        return;
    }
    const int w = arv_buffer_get_image_width(buffer), h = arv_buffer_get_image_height(buffer);
    const ArvPixelFormat format = arv_buffer_get_image_pixel_format(buffer);
    // The frame must match the region read when the camera was opened.
    if (w != width || h != height) {
        ring->CountRefused("a frame of " + sizeText(w, h) + ", the stream was opened for " + sizeText(width, height));
        return;
    }
    if (format != this->format) {
        ring->CountRefused("a frame in another pixel format than the stream was opened for");
        return;
    }
    std::size_t size = 0;
    const void* data = arv_buffer_get_image_data(buffer, &size);
    auto frame = std::make_shared<CameraFrame>();
    frame->width = w;
    frame->height = h;
    frame->bits = bits;
    // For example, 640 x 480 at 2 bytes a pixel needs 614400 bytes; a shorter buffer is refused.
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * std::size_t(frame->BytesPerPixel());
    if (data == nullptr || size < bytes) {
        ring->CountRefused("a frame of " + std::to_string(size) + " bytes, short of " + sizeText(w, h));
        return;
    }
    // The bytes are copied because the buffer goes back to the stream as soon as received returns.
    // Anything past the expected size is dropped.
    frame->bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes);
    // Numbers only the frames pushed, starting from 1.
    frame->sequence = ++sequence;
    frame->arrived = now;
    frame->taken = std::chrono::system_clock::now();
    // Only a frame taken keeps the stream alive: a camera sending nothing
    // but refused frames has stopped for the measurement.
    lastArrival = now.time_since_epoch().count();
    ring->Push(std::move(frame));
}

CameraListing ListAravisCameras()
{
    CameraListing listing;
    arv_update_device_list();
    const unsigned n = arv_get_n_devices();
    for (unsigned i = 0; i < n; ++i) {
        CameraInfo info;
        info.kind = CameraKind::Aravis;
        info.id = textOf(arv_get_device_id(i));
        info.name = textOf(arv_get_device_vendor(i)) + " " + textOf(arv_get_device_model(i));
        info.serial = textOf(arv_get_device_serial_nbr(i));
        info.address = textOf(arv_get_device_address(i));
        listing.cameras.push_back(info);
    }
    // With no device found, a note names the interfaces that were searched, to help the user find
    // the cause.
    if (n == 0) {
        std::string interfaces;
        for (unsigned i = 0; i < arv_get_n_interfaces(); ++i)
            interfaces += (interfaces.empty() ? "" : ", ") + textOf(arv_get_interface_id(i));
        listing.notes.push_back("no lab camera answered on " + (interfaces.empty() ? "any interface" : interfaces) +
                                " (a GigE Vision camera must be on this machine's subnet; a USB3 Vision camera "
                                "needs read and write access to its USB device)");
    }
    return listing;
}

std::chrono::milliseconds AravisCamera::Silence(double frameRate)
{
    // Ten frame periods, and never less than two seconds: a link may stall
    // that long without the camera being gone.
    const double periods = frameRate > 0 ? 10000.0 / frameRate : 0;
    // At 25 frames a second, ten periods are 400 ms, so 2000 is used; at 2 frames a second the
    // result is 5000. A rate of 0 gives 2000.
    return std::chrono::milliseconds(std::max<long>(2000, long(periods)));
}

AravisCamera::AravisCamera(const std::string& id) : native_(std::make_unique<Native>())
{
    // The id as the list gives it, or a serial number or address found in it.
    std::string deviceId = id;
    arv_update_device_list();
    // If several devices match, the last one wins. With no match, the id is passed to Aravis
    // unchanged.
    for (unsigned i = 0; i < arv_get_n_devices(); ++i)
        if (textOf(arv_get_device_serial_nbr(i)) == id || textOf(arv_get_device_address(i)) == id)
            deviceId = textOf(arv_get_device_id(i));
    GError* error = nullptr;
    native_->camera = arv_camera_new(deviceId.c_str(), &error);
    if (native_->camera == nullptr)
        throw CameraError("cannot open the camera \"" + id + "\": " + said(error));
    ArvCamera* camera = native_->camera;
    info_.kind = CameraKind::Aravis;
    info_.id = deviceId;
    const std::string vendor = textOf(arv_camera_get_vendor_name(camera, nullptr));
    info_.name = vendor + " " + textOf(arv_camera_get_model_name(camera, nullptr));
    info_.serial = textOf(arv_camera_get_device_serial_number(camera, nullptr));

    // Grey frames are measured: a grey format kept, else Mono8 asked for.
    ArvPixelFormat format = arv_camera_get_pixel_format(camera, nullptr);
    if (greyBits(format) == 0) {
        arv_camera_set_pixel_format(camera, ARV_PIXEL_FORMAT_MONO_8, nullptr);
        // The format is read again because setting it may not take; the check below then catches
        // that.
        format = arv_camera_get_pixel_format(camera, nullptr);
    }
    if (greyBits(format) == 0) {
        const std::string name = textOf(arv_camera_get_pixel_format_as_string(camera, nullptr));
        throw CameraError("the camera \"" + id + "\" sends " + (name.empty() ? "colour" : name) +
                          " frames and offers no grey format (Mono8 to Mono16)");
    }
    native_->format = format;
    native_->bits = greyBits(format);
    int x = 0, y = 0;
    // Only the region's width and height are kept; its offset is discarded.
    arv_camera_get_region(camera, &x, &y, &native_->width, &native_->height, &error);
    if (error != nullptr)
        throw CameraError("cannot read the camera's frame size: " + said(error));
    // The control-lost signal only sets an atomic flag, which the watcher acts on. The handler
    // holds native_.get() and is disconnected in the destructor.
    native_->lostHandler = g_signal_connect_swapped(
        arv_camera_get_device(camera), "control-lost",
        G_CALLBACK(+[](Native* native) { native->controlLost = true; }), native_.get());
}

AravisCamera::~AravisCamera()
{
    // Stop runs first, so the watcher and the stream are gone before the camera is released.
    Stop();
    if (native_->camera != nullptr) {
        if (native_->lostHandler != 0)
            g_signal_handler_disconnect(arv_camera_get_device(native_->camera), native_->lostHandler);
        g_object_unref(native_->camera);
    }
}

void AravisCamera::Start(FrameRing& ring)
{
    // Stopping first lets Start be called again to replace a running stream and watcher.
    Stop();
    ring_ = &ring;
    native_->ring = &ring;
    GError* error = nullptr;
    native_->stream = arv_camera_create_stream(
        native_->camera,
        [](void* data, ArvStreamCallbackType type, ArvBuffer* buffer) {
            // Each finished buffer is popped, handed to received, and pushed back for reuse.
            if (type != ARV_STREAM_CALLBACK_TYPE_BUFFER_DONE || buffer == nullptr)
                return;
            auto* native = static_cast<Native*>(data);
            ArvBuffer* done = arv_stream_pop_buffer(native->stream);
            if (done == nullptr)
                return;
            native->received(done);
            arv_stream_push_buffer(native->stream, done);
        },
        native_.get(), &error);
    if (native_->stream == nullptr)
        throw CameraError("cannot open the camera's stream: " + said(error));
    const guint payload = arv_camera_get_payload(native_->camera, nullptr);
    // Eight buffers of the camera's payload size are queued for the stream to fill.
    for (int i = 0; i < 8; ++i)
        arv_stream_push_buffer(native_->stream, arv_buffer_new_allocate(payload));
    arv_camera_set_acquisition_mode(native_->camera, ARV_ACQUISITION_MODE_CONTINUOUS, nullptr);
    // The silence clock starts now, not at the epoch, so the watcher does not end the stream
    // before the first frame arrives.
    native_->lastArrival = std::chrono::steady_clock::now().time_since_epoch().count();
    arv_camera_start_acquisition(native_->camera, &error);
    if (error != nullptr) {
        // On failure the stream is released and no watcher is started.
        g_object_unref(native_->stream);
        native_->stream = nullptr;
        throw CameraError("the camera does not start: " + said(error));
    }
    stopping_ = false;
    watcher_ = std::thread([this] { watch(); });
}

void AravisCamera::watch()
{
    // A frame rate that cannot be read counts as 0, which gives the two-second silence.
    const double rate = arv_camera_is_frame_rate_available(native_->camera, nullptr)
                            ? arv_camera_get_frame_rate(native_->camera, nullptr)
                            : 0;
    const auto silence = Silence(rate);
    // A snapshot is taken while frames still arrive within 100 ms. At timeout, a higher refusal
    // count shows that frames kept coming but were refused.
    std::uint64_t refusedBefore = 0; // refused frames before the last frame taken
    std::unique_lock lock(wait_);
    while (!stopping_) {
        // Wakes every 50 ms, or at once when Stop notifies.
        wake_.wait_for(lock, std::chrono::milliseconds(50));
        if (stopping_)
            break;
        if (native_->controlLost) {
            ring_->End("the camera was lost: unplugged, switched off, or its link is down");
            return;
        }
        const auto last = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(native_->lastArrival));
        if (std::chrono::steady_clock::now() - last > silence) {
            const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(silence).count());
            // 2000 ms gives "2.0 s" and 2550 ms gives "2.5 s"; tenths are truncated, not rounded.
            std::string reason = "the stream stopped: no frame for " + std::to_string(ms / 1000) + "." +
                                 std::to_string(ms % 1000 / 100) + " s";
            if (ring_->Counts().refused > refusedBefore)
                reason += " that could be measured (refused: " + ring_->LastRefusal() + ")";
            ring_->End(reason);
            return;
        }
        if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(100))
            refusedBefore = ring_->Counts().refused;
    }
}

void AravisCamera::Stop()
{
    // stopping_ is set under the lock, so the watcher cannot miss the notify between its check and
    // its wait.
    if (watcher_.joinable()) {
        {
            const std::lock_guard lock(wait_);
            stopping_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
    // Without a stream, Start never succeeded or Stop has already run, so there is nothing to
    // stop.
    if (native_->stream == nullptr)
        return;
    // A camera that is gone would make each command wait for its timeout.
    if (!native_->controlLost && !(ring_ != nullptr && ring_->Ended()))
        arv_camera_stop_acquisition(native_->camera, nullptr);
    g_object_unref(native_->stream);
    native_->stream = nullptr;
    if (ring_ != nullptr)
        ring_->End("the camera was closed");
}

std::optional<Setting> AravisCamera::Exposure() const
{
    ArvCamera* camera = native_->camera;
    // Returns nothing when the camera has no exposure time; otherwise returns its bounds and
    // current value.
    if (!arv_camera_is_exposure_time_available(camera, nullptr))
        return std::nullopt;
    Setting setting;
    arv_camera_get_exposure_time_bounds(camera, &setting.minimum, &setting.maximum, nullptr);
    setting.value = arv_camera_get_exposure_time(camera, nullptr);
    return setting;
}

std::optional<Setting> AravisCamera::Gain() const
{
    ArvCamera* camera = native_->camera;
    if (!arv_camera_is_gain_available(camera, nullptr))
        return std::nullopt;
    Setting setting;
    arv_camera_get_gain_bounds(camera, &setting.minimum, &setting.maximum, nullptr);
    setting.value = arv_camera_get_gain(camera, nullptr);
    return setting;
}

void AravisCamera::SetExposure(double microsecond)
{
    GError* error = nullptr;
    // The value is passed to Aravis unchanged, in microseconds; a refusal throws with the camera's
    // reason.
    arv_camera_set_exposure_time(native_->camera, microsecond, &error);
    if (error != nullptr)
        throw CameraError("the camera did not take the exposure: " + said(error));
}

void AravisCamera::SetGain(double decibel)
{
    GError* error = nullptr;
    // The value is passed unchanged, in decibels; a refusal throws with the camera's reason.
    arv_camera_set_gain(native_->camera, decibel, &error);
    if (error != nullptr)
        throw CameraError("the camera did not take the gain: " + said(error));
}

} // namespace camera
