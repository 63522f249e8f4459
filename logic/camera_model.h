#pragma once
// The camera that photographs the screen: a pinhole with focal lengths fx,
// fy and principal point cx, cy (pixels; the pixel aspect is fy / fx) and
// the Brown-Conrady lens (radial k1, k2, k3, tangential p1, p2), and the
// homography from the screen to the undistorted image where the camera
// looks at the screen from an angle. A spot's centre is taken back through
// it to the screen: undistorted, then in square pixels of fx, so that the
// screen distance L is in the pixels of the screen seen square-on.
// Standard library only.

#include <array>
#include <optional>

namespace logic {

struct ImagePoint {
    double x = 0, y = 0;
};

struct CameraModel {
    double fx = 1, fy = 1, cx = 0, cy = 0;
    double k1 = 0, k2 = 0, k3 = 0, p1 = 0, p2 = 0;

    // The parameters in a fixed order, the order of a covariance.
    static constexpr int kParameters = 9; // fx fy cx cy k1 k2 k3 p1 p2
    std::array<double, kParameters> Parameters() const;
    static CameraModel FromParameters(const std::array<double, kParameters>& p);

    bool operator==(const CameraModel&) const = default;
};

// Where the lens puts a point of the ideal (distortion-free) image, in
// normalised coordinates (x / z, y / z of the ray in the camera's frame).
ImagePoint Distorted(const CameraModel& camera, ImagePoint normalised);
// The inverse: the normalised point whose image is the pixel, found by
// fixed-point iteration (then Newton steps); nothing where it does not
// settle (a pixel beyond where the lens folds back).
std::optional<ImagePoint> Undistorted(const CameraModel& camera, ImagePoint pixel);

// A pixel's normalised point and back.
ImagePoint PixelOf(const CameraModel& camera, ImagePoint normalised);

// The undistorted pixel in square pixels of fx about the principal point:
// where a perfect camera of focal length fx would have put the point.
std::optional<ImagePoint> CorrectedPixel(const CameraModel& camera, ImagePoint pixel);

// A plane-to-plane projective map, row-major 3 x 3.
struct Homography {
    std::array<double, 9> h{1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool operator==(const Homography&) const = default;
};
ImagePoint Apply(const Homography& homography, ImagePoint point);
std::optional<Homography> Inverse(const Homography& homography);
// The homography of a camera of focal length f whose axis is turned by
// `yaw` and `pitch` radians from the plane's normal, looking at the point
// `centre` of the plane from distance `distance` (the plane's units), the
// image's principal point at `principal`: what a screen seen from an angle
// looks like.
Homography ObliqueView(double f, double distance, double yaw, double pitch, ImagePoint centre, ImagePoint principal);

// A symmetric matrix's eigenvalues and eigenvectors (Jacobi rotations),
// n x n row-major: the vectors are the columns of `vectors`.
struct Eigen {
    std::array<double, CameraModel::kParameters> values{};
    std::array<double, CameraModel::kParameters * CameraModel::kParameters> vectors{};
};
Eigen SymmetricEigen(const std::array<double, CameraModel::kParameters * CameraModel::kParameters>& matrix);

} // namespace logic
