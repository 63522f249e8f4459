/*
 * Maps points between pixels and the camera's normalised image, and handles plane-to-plane maps
 * and one matrix decomposition. Distorted applies the lens to a normalised point and PixelOf
 * scales it into pixels; Undistorted undoes both by iteration, and CorrectedPixel re-projects its
 * result with fx on both axes. Homographies are applied with a divide by their third row and
 * inverted through the adjugate, and ObliqueView builds one from a camera pose. SymmetricEigen
 * diagonalises a matrix of the parameter count by Jacobi rotations. The functions hold no state
 * and need no order of calls.
 */
#include "logic/camera_model.h"

#include <cmath>

namespace logic {

// The order here and FromParameters' indices must match, since a covariance's rows and columns
// follow it; a parameter added to only one would shift every later entry.
std::array<double, CameraModel::kParameters> CameraModel::Parameters() const
{
    return {fx, fy, cx, cy, k1, k2, k3, p1, p2};
}

CameraModel CameraModel::FromParameters(const std::array<double, kParameters>& p)
{
    return {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]};
}

ImagePoint Distorted(const CameraModel& c, ImagePoint n)
{
    const double r2 = n.x * n.x + n.y * n.y;
    // Horner form of 1 + k1 r^2 + k2 r^4 + k3 r^6; the tangential terms are then added to the
    // radially scaled point.
    const double radial = 1 + r2 * (c.k1 + r2 * (c.k2 + r2 * c.k3));
    return {n.x * radial + 2 * c.p1 * n.x * n.y + c.p2 * (r2 + 2 * n.x * n.x),
            n.y * radial + c.p1 * (r2 + 2 * n.y * n.y) + 2 * c.p2 * n.x * n.y};
}

ImagePoint PixelOf(const CameraModel& c, ImagePoint n)
{
    return {c.cx + c.fx * n.x, c.cy + c.fy * n.y};
}

std::optional<ImagePoint> Undistorted(const CameraModel& c, ImagePoint pixel)
{
    // The negated tests also refuse NaN focal lengths, and they keep the divisions below from
    // dividing by zero.
    if (!(c.fx > 0) || !(c.fy > 0))
        return std::nullopt;
    const ImagePoint seen{(pixel.x - c.cx) / c.fx, (pixel.y - c.cy) / c.fy};
    // The radial factor divided out, the tangential shift taken off: this
    // settles for any lens a camera has within its frame.
    ImagePoint n = seen;
    // Each pass takes the distortion at the current estimate and solves seen = n * radial + shift
    // for n; with no distortion the first pass returns seen exactly.
    for (int i = 0; i < 20; ++i) {
        const double r2 = n.x * n.x + n.y * n.y;
        const double radial = 1 + r2 * (c.k1 + r2 * (c.k2 + r2 * c.k3));
        const double dx = 2 * c.p1 * n.x * n.y + c.p2 * (r2 + 2 * n.x * n.x);
        const double dy = c.p1 * (r2 + 2 * n.y * n.y) + 2 * c.p2 * n.x * n.y;
        // A non-positive radial factor means the point lies where the lens folds over, so there is
        // no single answer.
        if (!(radial > 0))
            return std::nullopt;
        n = {(seen.x - dx) / radial, (seen.y - dy) / radial};
    }
    // Newton's steps to the last bit, the Jacobian numerically.
    for (int i = 0; i < 4; ++i) {
        const ImagePoint d = Distorted(c, n);
        const double ex = d.x - seen.x, ey = d.y - seen.y;
        // Forward differences with a step of 1e-7 in normalised units give the Jacobian; the
        // update below is its 2 x 2 inverse times the error.
        const double h = 1e-7;
        const ImagePoint ax = Distorted(c, {n.x + h, n.y}), ay = Distorted(c, {n.x, n.y + h});
        const double jxx = (ax.x - d.x) / h, jxy = (ay.x - d.x) / h, jyx = (ax.y - d.y) / h, jyy = (ay.y - d.y) / h;
        const double det = jxx * jyy - jxy * jyx;
        if (!(std::fabs(det) > 1e-12))
            return std::nullopt;
        n = {n.x - (jyy * ex - jxy * ey) / det, n.y - (jxx * ey - jyx * ex) / det};
    }
    const ImagePoint back = Distorted(c, n);
    // Whatever the iterations reached must reproduce the seen point to within 1e-9 normalised
    // units, else nothing: a pixel with no preimage is refused rather than returned approximate.
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || std::hypot(back.x - seen.x, back.y - seen.y) > 1e-9)
        return std::nullopt;
    return n;
}

std::optional<ImagePoint> CorrectedPixel(const CameraModel& c, ImagePoint pixel)
{
    const std::optional<ImagePoint> n = Undistorted(c, pixel);
    if (!n)
        return std::nullopt;
    // Both coordinates are scaled by fx, not fy, so the result is in square pixels: with fx 1000
    // and cy 500, a normalised y of 0.1 gives y 600 whatever fy is.
    return ImagePoint{c.cx + c.fx * n->x, c.cy + c.fx * n->y};
}

ImagePoint Apply(const Homography& m, ImagePoint p)
{
    const auto& h = m.h;
    // w is the third homogeneous coordinate; dividing by it gives the projective map.
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

std::optional<Homography> Inverse(const Homography& m)
{
    const auto& a = m.h;
    // The determinant is taken by cofactors along the first row; the entries below are the
    // adjugate divided by it, and a zero or non-finite determinant returns nothing.
    const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                       a[2] * (a[3] * a[7] - a[4] * a[6]);
    if (!(std::fabs(det) > 1e-300) || !std::isfinite(det))
        return std::nullopt;
    Homography inv;
    inv.h = {(a[4] * a[8] - a[5] * a[7]) / det, (a[2] * a[7] - a[1] * a[8]) / det, (a[1] * a[5] - a[2] * a[4]) / det,
             (a[5] * a[6] - a[3] * a[8]) / det, (a[0] * a[8] - a[2] * a[6]) / det, (a[2] * a[3] - a[0] * a[5]) / det,
             (a[3] * a[7] - a[4] * a[6]) / det, (a[1] * a[6] - a[0] * a[7]) / det, (a[0] * a[4] - a[1] * a[3]) / det};
    return inv;
}

Homography ObliqueView(double f, double distance, double yaw, double pitch, ImagePoint centre, ImagePoint principal)
{
    // The camera `distance` before the plane's point `centre`, on the
    // normal turned by yaw (about the plane's vertical) then pitch, looking
    // at `centre`: its axes in the plane's frame.
    const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
    // The camera's optical axis (towards the plane) and its image axes.
    const double axis[3] = {-sy * cp, sp, cy * cp};
    // right has no Y component, so it turns with yaw only and a pitched camera keeps its rows
    // level with the plane's X axis; down is axis cross right, completing the frame.
    const double right[3] = {cy, 0, sy};
    const double down[3] = {axis[1] * right[2] - axis[2] * right[1], axis[2] * right[0] - axis[0] * right[2],
                            axis[0] * right[1] - axis[1] * right[0]};
    // The eye sits `distance` back from centre along the optical axis, with the plane at z 0.
    const double eye[3] = {centre.x - distance * axis[0], centre.y - distance * axis[1], -distance * axis[2]};
    // A plane point (X, Y, 0): camera coordinates R (P - eye); image
    // principal + f (x / z, y / z).
    const double t[3] = {-(right[0] * eye[0] + right[1] * eye[1] + right[2] * eye[2]),
                         -(down[0] * eye[0] + down[1] * eye[1] + down[2] * eye[2]),
                         -(axis[0] * eye[0] + axis[1] * eye[1] + axis[2] * eye[2])};
    // Plane points have Z = 0, so only R's first two columns and t = -R eye remain: the third row
    // gives depth, and the first two give f times the camera x, y plus principal times depth, so
    // Apply's division yields principal + f (x / z, y / z).
    Homography h;
    h.h = {f * right[0] + principal.x * axis[0], f * right[1] + principal.x * axis[1], f * t[0] + principal.x * t[2],
           f * down[0] + principal.y * axis[0],  f * down[1] + principal.y * axis[1],  f * t[1] + principal.y * t[2],
           axis[0],                              axis[1],                              t[2]};
    return h;
}

Eigen SymmetricEigen(const std::array<double, CameraModel::kParameters * CameraModel::kParameters>& matrix)
{
    constexpr int n = CameraModel::kParameters;
    auto a = matrix;
    // vectors starts as the identity and accumulates each rotation, so its columns end as
    // eigenvectors matching values; the values come unsorted, in the diagonal's order.
    Eigen e;
    for (int i = 0; i < n; ++i)
        e.vectors[std::size_t(i * n + i)] = 1;
    auto at = [n](auto& m, int r, int c) -> double& { return m[std::size_t(r * n + c)]; };
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0, diagonal = 0;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                (r == c ? diagonal : off) += at(a, r, c) * at(a, r, c);
        // Stops once the off-diagonal squares are negligible against the diagonal's, or exactly
        // zero, which also covers an all-zero matrix; otherwise it stops after 100 sweeps with
        // whatever remains.
        if (off <= 1e-30 * diagonal || off == 0)
            break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                const double apq = at(a, p, q);
                if (apq == 0)
                    continue;
                const double theta = (at(a, q, q) - at(a, p, p)) / (2 * apq);
                // t is the tangent of the rotation angle, the smaller root of t^2 + 2 theta t - 1
                // = 0, so the angle stays within 45 degrees; the rotation zeroes a[p][q].
                const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                // Columns and then rows are rotated, so together A becomes J^T A J and stays
                // symmetric.
                for (int k = 0; k < n; ++k) {
                    const double akp = at(a, k, p), akq = at(a, k, q);
                    at(a, k, p) = c * akp - s * akq;
                    at(a, k, q) = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {
                    const double apk = at(a, p, k), aqk = at(a, q, k);
                    at(a, p, k) = c * apk - s * aqk;
                    at(a, q, k) = s * apk + c * aqk;
                }
                for (int k = 0; k < n; ++k) {
                    const double vkp = at(e.vectors, k, p), vkq = at(e.vectors, k, q);
                    at(e.vectors, k, p) = c * vkp - s * vkq;
                    at(e.vectors, k, q) = s * vkp + c * vkq;
                }
            }
    }
    for (int i = 0; i < n; ++i)
        e.values[std::size_t(i)] = at(a, i, i);
    return e;
}

} // namespace logic
