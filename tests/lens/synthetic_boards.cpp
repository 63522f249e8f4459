/*
 * Renders checkerboard photos through a known camera model and supplies the poses and cameras the
 * calibration tests use. RenderBoard turns a pose's angles into a rotation and places the board so
 * that its middle is seen at the asked share of the frame, at the asked distance. It then inverts
 * the plane-to-image homography, takes each pixel's ray from a coarse grid of undistorted points,
 * carries it to the board and shades it, averaging supersamples and adding Gaussian noise.
 * CameraOfFrame derives k1 from the wanted bend at the frame's corner; PosesAcrossTheFrame cycles
 * through nine placements, corners first.
 */
#include "synthetic_boards.h"

#include <algorithm>
#include <cmath>

namespace synthetic {

namespace {

// Row-major 3 x 3: m[r * 3 + k] is row r, column k.
struct Rotation {
    double m[9];
};

// Composes Rx · (Ry · Rz) from degrees, so a board point turns in its plane first, then about y,
// then about x.
Rotation rotationOf(const BoardPose& pose)
{
    const double a = pose.aboutX * M_PI / 180, b = pose.aboutY * M_PI / 180, c = pose.inPlane * M_PI / 180;
    const double rx[9] = {1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
    const double ry[9] = {std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b)};
    const double rz[9] = {std::cos(c), -std::sin(c), 0, std::sin(c), std::cos(c), 0, 0, 0, 1};
    auto times = [](const double* p, const double* q, double* out) {
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                out[r * 3 + k] = p[r * 3] * q[k] + p[r * 3 + 1] * q[3 + k] + p[r * 3 + 2] * q[6 + k];
    };
    double yz[9];
    Rotation r;
    times(ry, rz, yz);
    times(rx, yz, r.m);
    return r;
}

} // namespace

logic::CameraModel CameraOfFrame(int width, int height, double corner, double aspect)
{
    logic::CameraModel c;
    // Focal length of 1.1 frame widths; e.g. 1600 px wide gives fx 1760, and fy 1795.2 at aspect
    // 1.02.
    c.fx = 1.1 * width;
    c.fy = c.fx * aspect;
    // The principal point sits 3.7 px right of and 2.3 px above the frame's middle.
    c.cx = width / 2.0 + 3.7;
    c.cy = height / 2.0 - 2.3;
    // The corner's ideal normalised radius r: distorted to r (1 + k1 r^2).
    const double r2 = (std::pow(width / 2.0 / c.fx, 2) + std::pow(height / 2.0 / c.fy, 2));
    // The bend at the corner is k1 r2, so k1 = corner / r2; e.g. 1600 x 1200 at aspect 1 has r2 =
    // (800/1760)^2 + (600/1760)^2 ≈ 0.3228, and corner -0.02 gives k1 ≈ -0.062.
    c.k1 = corner / r2;
    // Fixed small tangential terms for every camera; k2 and k3 stay as CameraModel
    // default-constructs them.
    c.p1 = 1e-4;
    c.p2 = -1.5e-4;
    return c;
}

std::vector<BoardPose> PosesAcrossTheFrame(int count, std::mt19937& random)
{
    std::uniform_real_distribution<double> turn(-30, 30), spin(-15, 15), near(-0.02, 0.02);
    // The four corners first (nearer and turned less, so that the board
    // reaches into them whole), then the middle and the edges' middles.
    const double places[][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.5, 0.5},
                                {0.5, 0.3},   {0.3, 0.5},   {0.7, 0.5},   {0.5, 0.7}};
    std::vector<BoardPose> poses;
    for (int i = 0; i < count; ++i) {
        BoardPose p;
        // Placements repeat every nine poses; e.g. pose 9 is the top-left corner again, with new
        // jitter.
        const auto& place = places[std::size_t(i) % std::size(places)];
        p.centreX = place[0] + near(random);
        p.centreY = place[1] + near(random);
        // Corner poses turn at most 15 degrees about x and y and 4.5 in plane, against 30 and 15
        // elsewhere, and stand at 650 mm rather than 800.
        const bool corner = std::size_t(i) % std::size(places) < 4;
        p.aboutX = turn(random) * (corner ? 0.5 : 1);
        p.aboutY = turn(random) * (corner ? 0.5 : 1);
        p.inPlane = spin(random) * (corner ? 0.3 : 1);
        p.distance = corner ? 650 : 800; // mm: the focal length grows with the frame
        poses.push_back(p);
    }
    return poses;
}

BoardPhoto RenderBoard(const BoardPlan& plan, const BoardPose& pose, std::mt19937& random)
{
    const logic::CameraModel& camera = plan.camera;
    const Rotation r = rotationOf(pose);
    // The board's middle seen at the asked place, `distance` away.
    const double middle[2] = {(plan.columns - 1) * plan.squareMm / 2, (plan.rows - 1) * plan.squareMm / 2};
    const std::optional<logic::ImagePoint> aim =
        logic::Undistorted(camera, {pose.centreX * plan.width, pose.centreY * plan.height});
    const double dir[3] = {aim->x, aim->y, 1};
    const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + 1);
    double t[3];
    // R·middle + t lands on the unit ray through the asked pixel, `distance` mm from the camera.
    for (int k = 0; k < 3; ++k)
        t[k] = pose.distance * dir[k] / length - (r.m[k * 3] * middle[0] + r.m[k * 3 + 1] * middle[1]);
    // The board's plane to the normalised image: [r1 r2 t]; its inverse
    // takes a ray to the board.
    logic::Homography toImage;
    // Only r's first two columns are used, since board points have z = 0.
    toImage.h = {r.m[0], r.m[1], t[0], r.m[3], r.m[4], t[1], r.m[6], r.m[7], t[2]};
    const logic::Homography toBoard = *logic::Inverse(toImage);

    // Each pixel's ray: undistorted on a coarse grid, between its points
    // bilinearly (the lens bends slowly).
    constexpr int kStep = 8;
    // Cells of 8 px with two spare nodes each way, so the last pixels still have a node beyond
    // them; 1600 wide gives 202 nodes.
    const int gw = plan.width / kStep + 2, gh = plan.height / kStep + 2;
    std::vector<logic::ImagePoint> grid(std::size_t(gw) * std::size_t(gh));
    // A node that fails to undistort becomes a ray far off the sheet.
    for (int j = 0; j < gh; ++j)
        for (int i = 0; i < gw; ++i)
            grid[std::size_t(j * gw + i)] =
                logic::Undistorted(camera, {double(i * kStep), double(j * kStep)}).value_or(logic::ImagePoint{1e9, 1e9});
    auto rayAt = [&](double x, double y) {
        // Clamped just inside the last cell so that i + 1 and j + 1 stay on the grid, also for the
        // negative sample offsets at the first pixel.
        const double gx = std::clamp(x / kStep, 0.0, gw - 1.001), gy = std::clamp(y / kStep, 0.0, gh - 1.001);
        const int i = int(gx), j = int(gy);
        const double fx = gx - i, fy = gy - j;
        const logic::ImagePoint& a = grid[std::size_t(j * gw + i)];
        const logic::ImagePoint& b = grid[std::size_t(j * gw + i + 1)];
        const logic::ImagePoint& c = grid[std::size_t((j + 1) * gw + i)];
        const logic::ImagePoint& d = grid[std::size_t((j + 1) * gw + i + 1)];
        return logic::ImagePoint{(1 - fy) * ((1 - fx) * a.x + fx * b.x) + fy * ((1 - fx) * c.x + fx * d.x),
                                 (1 - fy) * ((1 - fx) * a.y + fx * b.y) + fy * ((1 - fx) * c.y + fx * d.y)};
    };
    // The printed sheet: the squares, a white margin of a square round
    // them, the table beyond.
    const double s = plan.squareMm;
    auto shade = [&](logic::ImagePoint board) {
        // After the shift the squares span 0 to columns + 1, the inner corners at 1..columns; one
        // square either side is margin, and anything beyond is the table's 90.
        const double x = board.x / s + 1, y = board.y / s + 1; // squares from the sheet's first
        if (x < -1 || y < -1 || x > plan.columns + 2 || y > plan.rows + 2)
            return 90.0;
        if (x < 0 || y < 0 || x >= plan.columns + 1 || y >= plan.rows + 1)
            return 215.0;
        // Square (0, 0) is dark, and shades alternate with the parity of the square's indices.
        return (int(std::floor(x)) + int(std::floor(y))) % 2 == 0 ? 30.0 : 215.0;
    };
    BoardPhoto photo;
    photo.width = plan.width;
    photo.height = plan.height;
    photo.pixels.resize(std::size_t(plan.width) * std::size_t(plan.height));
    std::normal_distribution<double> noise(0, plan.noise);
    // At least one sample, even when the plan asks for none.
    const int kSamples = std::max(1, plan.samples);
    for (int y = 0; y < plan.height; ++y)
        for (int x = 0; x < plan.width; ++x) {
            double sum = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Each sample is centred in its sub-cell; with 3 samples the offsets are -1/3,
                    // 0 and +1/3.
                    const logic::ImagePoint ray = rayAt(x + (sx + 0.5) / kSamples - 0.5, y + (sy + 0.5) / kSamples - 0.5);
                    sum += shade(logic::Apply(toBoard, ray));
                }
            // One noise draw per pixel, added after averaging, then rounded and clamped to 0..255.
            const double level = sum / (kSamples * kSamples) + noise(random);
            photo.pixels[std::size_t(y) * std::size_t(plan.width) + std::size_t(x)] =
                std::uint8_t(std::clamp(std::lround(level), 0L, 255L));
        }
    return photo;
}

} // namespace synthetic
