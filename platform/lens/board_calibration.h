#pragma once
// The camera fitted from photos of a printed checkerboard, with OpenCV:
// the board's inner corners found in each photo (then to a fraction of a
// pixel), the camera model fitted to them (calib3d), and the covariance of
// its parameters from the Jacobian of the corners' projection and their
// residuals. Refused, saying why, where the fit cannot be trusted: too few
// poses, a reprojection error beyond half a pixel, or a frame whose corner
// regions no board reached (a lens model fitted only near the middle says
// nothing of the edges, where the distortion is largest). No Qt.

#include "logic/calibration.h"
#include "logic/camera_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lens {

// An 8-bit grey photo, rows one after the other.
struct GreyPhoto {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};

struct BoardSize {
    int columns = 0, rows = 0; // inner corners
    double squareMm = 0;
};

// The board's inner corners in a photo, row by row; empty when the board
// is not there whole.
std::vector<logic::ImagePoint> FindBoardCorners(const GreyPhoto& photo, BoardSize board);
// The same in each photo, on up to `threads` threads.
std::vector<std::vector<logic::ImagePoint>> FindBoardCornersInEach(const std::vector<GreyPhoto>& photos, BoardSize board,
                                                                   unsigned threads);

struct BoardView {
    std::string name; // the photo's, for what is said of it
    std::vector<logic::ImagePoint> corners;
};

inline constexpr int kLeastPoses = 3;
inline constexpr double kGreatestRmsPx = 0.5;
inline constexpr double kCornerRegion = 0.2; // of the frame's width and height

struct CameraFit {
    logic::CalibratedCamera camera;
    std::vector<double> boardRmsPx; // each view's reprojection error
    // The corners as the fitted camera puts them, each view's.
    std::vector<std::vector<logic::ImagePoint>> reprojected;
    std::string problem; // why the camera is refused; empty when it is kept
};

// The camera of `width` x `height` photos from the views of one board.
CameraFit FitCamera(const std::vector<BoardView>& views, BoardSize board, int width, int height);

// Why no board corner reached some of the frame's corner regions (naming
// them), or nothing.
std::string CornerRegionsProblem(const std::vector<BoardView>& views, int width, int height);

} // namespace lens
