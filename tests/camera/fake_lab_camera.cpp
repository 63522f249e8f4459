// A GigE Vision camera on the loopback interface for the live tests: an
// Aravis fake camera that serves rendered diffraction patterns (8-bit
// Mono8), drifting slowly from frame to frame, over the real protocol.
// Prints "ready SERIAL SPACING_UM" once it answers, then serves until
// killed, until its lifetime is over, or (--stop-after) until it has sent
// that many frames, when it falls silent as an unplugged camera does.
//   fake_lab_camera [--serial S] [--width W] [--height H] [--spacing PX]
//                   [--rate FPS] [--frames K] [--stop-after N]
//                   [--resize-after N] [--lifetime S]

#include "synthetic_patterns.h"

#include <arv.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::string serial = "VS01";
    int width = 640, height = 480;
    double spacing = 120; // px between the zero and the first orders
    double rate = 25;     // frames a second
    int frames = 4;       // rendered in advance, then cycled
    long stopAfter = -1;  // frames sent before falling silent; -1: never
    long resizeAfter = -1; // frames sent before the frames shrink to half the width
    double lifetime = 120; // seconds
};

struct Served {
    std::vector<std::vector<unsigned char>> frames;
    int width = 0, height = 0;
    Options options;
    ArvFakeCamera* camera = nullptr;
    std::atomic<long> sent{0};
};

std::atomic<bool> quit{false};

void fill(ArvBuffer* buffer, void* data, guint32, guint32, ArvPixelFormat)
{
    auto* served = static_cast<Served*>(data);
    const long n = served->sent++;
    if (served->options.stopAfter >= 0 && n + 1 >= served->options.stopAfter)
        quit = true;
    if (served->options.resizeAfter >= 0 && n + 1 == served->options.resizeAfter)
        arv_fake_camera_write_register(served->camera, ARV_FAKE_CAMERA_REGISTER_WIDTH, guint32(served->width / 2));
    // The buffer tells no size before it is filled: it holds the payload.
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(arv_buffer_get_data(buffer, nullptr)));
    const std::size_t size = arv_fake_camera_get_payload(served->camera);
    guint32 width = 0, height = 0;
    arv_fake_camera_read_register(served->camera, ARV_FAKE_CAMERA_REGISTER_WIDTH, &width);
    arv_fake_camera_read_register(served->camera, ARV_FAKE_CAMERA_REGISTER_HEIGHT, &height);
    const std::vector<unsigned char>& frame = served->frames[std::size_t(n) % served->frames.size()];
    // Row by row: a region narrower than the rendered frame keeps its left part.
    for (guint32 y = 0; y < height && y < guint32(served->height); ++y) {
        const std::size_t row = std::size_t(y) * width;
        if (row + width > size)
            break;
        std::memcpy(bytes + row, frame.data() + std::size_t(y) * served->width, std::min<guint32>(width, served->width));
    }
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--serial")
            o.serial = value;
        else if (name == "--width")
            o.width = std::atoi(value);
        else if (name == "--height")
            o.height = std::atoi(value);
        else if (name == "--spacing")
            o.spacing = std::atof(value);
        else if (name == "--rate")
            o.rate = std::atof(value);
        else if (name == "--frames")
            o.frames = std::atoi(value);
        else if (name == "--stop-after")
            o.stopAfter = std::atol(value);
        else if (name == "--resize-after")
            o.resizeAfter = std::atol(value);
        else if (name == "--lifetime")
            o.lifetime = std::atof(value);
        else
            return false;
    }
    return argc % 2 == 1 && o.width > 0 && o.height > 0 && o.width <= 2048 && o.height <= 2048 && o.frames > 0 &&
           o.rate > 0;
}

} // namespace

int main(int argc, char** argv)
{
    Served served;
    if (!parse(argc, argv, served.options)) {
        std::fprintf(stderr, "usage: fake_lab_camera [--serial S] [--width W] [--height H] [--spacing PX] [--rate FPS] "
                             "[--frames K] [--stop-after N] [--resize-after N] [--lifetime S]\n");
        return 2;
    }
    const Options& o = served.options;
    std::signal(SIGTERM, [](int) { quit = true; });
    std::signal(SIGINT, [](int) { quit = true; });

    // The pattern drifts by a tenth of a pixel a frame, along a diagonal.
    std::mt19937 random(7);
    synthetic::PatternPlan plan;
    plan.width = o.width;
    plan.height = o.height;
    plan.spacing1 = o.spacing;
    plan.rotation = 3;
    plan.orders = 3;
    const synthetic::PatternPhoto photo = synthetic::MakePatternPhoto(plan, random);
    served.width = o.width;
    served.height = o.height;
    for (int k = 0; k < o.frames; ++k) {
        synthetic::Scene scene = photo.scene;
        for (synthetic::Spot& spot : scene.spots) {
            spot.x += 0.1 * k;
            spot.y += 0.1 * k;
        }
        const logic::IntensityGrid grid = synthetic::Render(scene, random);
        std::vector<unsigned char> frame(grid.values.size());
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<unsigned char>(std::clamp(std::lround(grid.values[i]), 0L, 255L));
        served.frames.push_back(std::move(frame));
    }

    ArvGvFakeCamera* gv = arv_gv_fake_camera_new("127.0.0.1", o.serial.c_str());
    if (gv == nullptr || !arv_gv_fake_camera_is_running(gv)) {
        std::fprintf(stderr, "fake_lab_camera: cannot serve on 127.0.0.1 (is another fake camera running?)\n");
        return 1;
    }
    served.camera = arv_gv_fake_camera_get_fake_camera(gv);
    arv_fake_camera_write_register(served.camera, ARV_FAKE_CAMERA_REGISTER_WIDTH, guint32(o.width));
    arv_fake_camera_write_register(served.camera, ARV_FAKE_CAMERA_REGISTER_HEIGHT, guint32(o.height));
    arv_fake_camera_set_trigger_frequency(served.camera, o.rate);
    arv_fake_camera_write_register(served.camera, ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US,
                                   guint32(std::lround(1e6 / o.rate)));
    arv_fake_camera_set_fill_pattern(served.camera, fill, &served);
    std::printf("ready %s %.9f\n", o.serial.c_str(), photo.spacing1);
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.lifetime);
    while (!quit && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Falls silent at once: no goodbye on the wire, as an unplugged camera.
    std::_Exit(0);
}
