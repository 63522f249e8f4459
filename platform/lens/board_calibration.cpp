/*
 * Finds a chessboard's inner corners in grey photos and fits a pinhole camera with radial and
 * tangential distortion to them. FindBoardCorners searches a shrunken copy, then refines each
 * corner to sub-pixel on the full photo. FindBoardCornersInEach runs it over many photos on
 * several threads. FitCamera first checks the views (count, board, every corner found, frame
 * corners reached), then calls OpenCV's calibrateCamera and adds each board's reprojection error
 * and the intrinsics' covariance. Every refusal or doubt is reported as text in CameraFit::problem
 * rather than thrown.
 */
#include "lens/board_calibration.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>

namespace lens {

namespace {

// Finding the board is slow on a large photo, and needs no more pixels
// than make each square some tens wide: it is sought in a copy at most
// this wide, its corners then placed on the photo's own pixels.
constexpr int kSearchSide = 1600;

// The Mat shares the photo's pixels with no copy, so it is valid only while the photo and its
// pixel vector live. The const_cast is needed because cv::Mat takes a non-const pointer.
cv::Mat viewOf(const GreyPhoto& photo)
{
    return cv::Mat(photo.height, photo.width, CV_8UC1, const_cast<std::uint8_t*>(photo.pixels.data()));
}

// calibrateCamera's intrinsics as projectPoints' Jacobian orders them
// (rvec 3, tvec 3, fx fy, cx cy, k1 k2 p1 p2 k3): the column of each of
// CameraModel::Parameters (fx fy cx cy k1 k2 k3 p1 p2).
constexpr int kJacobianColumn[logic::CameraModel::kParameters] = {6, 7, 8, 9, 10, 11, 14, 12, 13};

} // namespace

std::vector<logic::ImagePoint> FindBoardCorners(const GreyPhoto& photo, BoardSize board)
{
    // An empty photo, a board under 2 x 2, or too few pixels for the stated size yields no
    // corners.
    if (photo.width <= 0 || photo.height <= 0 || board.columns < 2 || board.rows < 2 ||
        photo.pixels.size() < std::size_t(photo.width) * std::size_t(photo.height))
        return {};
    const cv::Mat full = viewOf(photo);
    // A 4000 x 3000 photo gives scale 0.4, so the search runs on 1600 x 1200 and the found points
    // are multiplied by 2.5. A photo no wider than kSearchSide is searched as it is.
    const double scale = std::min(1.0, double(kSearchSide) / std::max(photo.width, photo.height));
    cv::Mat small;
    if (scale < 1)
        cv::resize(full, small, cv::Size(), scale, scale, cv::INTER_AREA);
    else
        small = full;
    std::vector<cv::Point2f> found;
    const cv::Size pattern(board.columns, board.rows);
    // The sector-based search: the classic one takes minutes on a photo of
    // a board with other corners than asked.
    if (!cv::findChessboardCornersSB(small, pattern, found, cv::CALIB_CB_NORMALIZE_IMAGE))
        return {};
    for (cv::Point2f& p : found)
        p *= float(1 / scale);
    // The window of the sub-pixel search: well inside one square.
    double nearest = HUGE_VAL;
    // Corners come row by row, columns fastest, so neighbours along a row are r*columns+c and the
    // next index. The smallest such distance bounds the square's size.
    for (int r = 0; r < board.rows; ++r)
        for (int c = 0; c + 1 < board.columns; ++c) {
            const cv::Point2f d = found[std::size_t(r * board.columns + c + 1)] - found[std::size_t(r * board.columns + c)];
            nearest = std::min(nearest, double(std::hypot(d.x, d.y)));
        }
    // With squares 50 px apart, half is 15, which cornerSubPix takes as a half-size: a 31 px
    // window. Refinement stops after 60 iterations or a move under 0.001 px.
    const int half = std::clamp(int(0.3 * nearest), 3, 30);
    cv::cornerSubPix(full, found, cv::Size(half, half), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::EPS | cv::TermCriteria::COUNT, 60, 0.001));
    std::vector<logic::ImagePoint> corners;
    corners.reserve(found.size());
    for (const cv::Point2f& p : found)
        corners.push_back({p.x, p.y});
    return corners;
}

std::vector<std::vector<logic::ImagePoint>> FindBoardCornersInEach(const std::vector<GreyPhoto>& photos, BoardSize board,
                                                                   unsigned threads)
{
    std::vector<std::vector<logic::ImagePoint>> corners(photos.size());
    // Each thread takes the next unclaimed index from the atomic counter, so each slot of corners
    // is written by exactly one thread. Results stay in photo order, empty where no board was
    // found.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < photos.size();)
            corners[i] = FindBoardCorners(photos[i], board);
    };
    std::vector<std::thread> others;
    // The calling thread is one of the workers. A threads value of 0 or 1, or a single photo,
    // starts no other thread.
    for (unsigned t = 1; t < std::min<std::size_t>(threads, photos.size()); ++t)
        others.emplace_back(work);
    work();
    for (std::thread& t : others)
        t.join();
    return corners;
}

std::string CornerRegionsProblem(const std::vector<BoardView>& views, int width, int height)
{
    const char* names[4] = {"top-left", "top-right", "bottom-left", "bottom-right"};
    bool reached[4] = {};
    // A region counts as reached when any corner of any view lies in it. Views are not checked one
    // by one.
    for (const BoardView& v : views)
        for (const logic::ImagePoint& p : v.corners) {
            const bool left = p.x < kCornerRegion * width, right = p.x > (1 - kCornerRegion) * width;
            const bool top = p.y < kCornerRegion * height, bottom = p.y > (1 - kCornerRegion) * height;
            reached[0] = reached[0] || (top && left);
            reached[1] = reached[1] || (top && right);
            reached[2] = reached[2] || (bottom && left);
            reached[3] = reached[3] || (bottom && right);
        }
    std::vector<std::string> missing;
    for (int i = 0; i < 4; ++i)
        if (!reached[i])
            missing.push_back(names[i]);
    if (missing.empty())
        return {};
    std::string list;
    // Builds "top-left, top-right and bottom-left". A single region gets no separator and no
    // plural "s".
    for (std::size_t i = 0; i < missing.size(); ++i)
        list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    return "No board corner reached the frame's " + list + " corner region" + (missing.size() > 1 ? "s" : "") +
           " (the outer 20 % of its width and height): photograph the board there too, so that the lens is "
           "known out to the frame's corners";
}

CameraFit FitCamera(const std::vector<BoardView>& views, BoardSize board, int width, int height)
{
    CameraFit fit;
    const std::size_t perView = std::size_t(board.columns) * std::size_t(board.rows);
    // The checks run in this order and the first failure is returned, with the camera left
    // unfitted.
    if (int(views.size()) < kLeastPoses) {
        fit.problem = "At least " + std::to_string(kLeastPoses) + " photos of the board, in different poses, are needed (" +
                      std::to_string(views.size()) + " given)";
        return fit;
    }
    if (!(board.squareMm > 0) || board.columns < 2 || board.rows < 2) {
        fit.problem = "The board needs at least 2 x 2 inner corners and squares of a positive size";
        return fit;
    }
    for (const BoardView& v : views)
        if (v.corners.size() != perView) {
            fit.problem = "The board's corners were not all found in " + v.name;
            return fit;
        }
    fit.problem = CornerRegionsProblem(views, width, height);
    if (!fit.problem.empty())
        return fit;

    // The board's corners in millimetres on the plane z = 0, in the same row-by-row order as the
    // found corners. Every view shares this one board.
    std::vector<cv::Point3f> board3;
    for (int r = 0; r < board.rows; ++r)
        for (int c = 0; c < board.columns; ++c)
            board3.emplace_back(float(c * board.squareMm), float(r * board.squareMm), 0.f);
    const std::vector<std::vector<cv::Point3f>> objects(views.size(), board3);
    std::vector<std::vector<cv::Point2f>> images;
    for (const BoardView& v : views) {
        std::vector<cv::Point2f> points;
        for (const logic::ImagePoint& p : v.corners)
            points.emplace_back(float(p.x), float(p.y));
        images.push_back(std::move(points));
    }
    cv::Mat k, distortion;
    std::vector<cv::Mat> rotations, translations;
    try {
        // Flags 0 gives five distortion coefficients (k1 k2 p1 p2 k3), read below by their index.
        cv::calibrateCamera(objects, images, cv::Size(width, height), k, distortion, rotations, translations, 0,
                            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1e-12));
    } catch (const cv::Exception& e) {
        fit.problem = std::string("The camera could not be fitted to the boards: ") + e.what();
        return fit;
    }
    logic::CameraModel& m = fit.camera.model;
    m.fx = k.at<double>(0, 0);
    m.fy = k.at<double>(1, 1);
    m.cx = k.at<double>(0, 2);
    m.cy = k.at<double>(1, 2);
    m.k1 = distortion.at<double>(0);
    m.k2 = distortion.at<double>(1);
    m.p1 = distortion.at<double>(2);
    m.p2 = distortion.at<double>(3);
    m.k3 = distortion.at<double>(4);
    fit.camera.boards = int(views.size());

    // The covariance: (J^T J)^-1 times the residuals' variance, over the
    // intrinsics and every view's pose, J the corners' projection's
    // Jacobian; the intrinsics' block kept.
    constexpr int intrinsics = logic::CameraModel::kParameters;
    // Ten views give 9 + 60 = 69 parameters. The normal matrix spans all of them, since the views
    // share the intrinsics.
    const int parameters = intrinsics + 6 * int(views.size());
    cv::Mat normal = cv::Mat::zeros(parameters, parameters, CV_64F);
    double squares = 0;
    std::size_t residuals = 0;
    for (std::size_t v = 0; v < views.size(); ++v) {
        std::vector<cv::Point2d> projected;
        cv::Mat jacobian;
        std::vector<cv::Point3d> object(board3.begin(), board3.end());
        cv::projectPoints(object, rotations[v], translations[v], k, distortion, projected, jacobian);
        // For view v only the intrinsics and that view's own six pose parameters get a column.
        // Every other view's pose stays -1 and adds nothing to the normal matrix.
        std::vector<int> column(std::size_t(parameters), -1); // global parameter -> Jacobian column
        for (int j = 0; j < intrinsics; ++j)
            column[std::size_t(j)] = kJacobianColumn[j];
        for (int j = 0; j < 6; ++j)
            column[std::size_t(intrinsics + 6 * int(v) + j)] = j;
        std::vector<int> used;
        for (int j = 0; j < parameters; ++j)
            if (column[std::size_t(j)] >= 0)
                used.push_back(j);
        double viewSquares = 0;
        std::vector<logic::ImagePoint> reprojected;
        for (std::size_t i = 0; i < projected.size(); ++i) {
            const double dx = images[v][i].x - projected[i].x, dy = images[v][i].y - projected[i].y;
            viewSquares += dx * dx + dy * dy;
            reprojected.push_back({projected[i].x, projected[i].y});
            // Each corner has an x and a y row in the Jacobian, and both add their outer product
            // over the used columns to J^T J.
            for (int row = 0; row < 2; ++row) {
                const double* jrow = jacobian.ptr<double>(int(2 * i) + row);
                for (const int a : used)
                    for (const int b : used)
                        normal.at<double>(a, b) += jrow[column[std::size_t(a)]] * jrow[column[std::size_t(b)]];
            }
        }
        squares += viewSquares;
        residuals += 2 * projected.size();
        fit.boardRmsPx.push_back(std::sqrt(viewSquares / double(projected.size())));
        fit.reprojected.push_back(std::move(reprojected));
    }
    // residuals / 2 is the number of corners, so rmsPx is the root mean square distance per corner
    // over all views, as boardRmsPx is per view.
    fit.camera.rmsPx = std::sqrt(squares / double(residuals / 2));
    // Divided by the degrees of freedom, but never by less than 1. For ten boards of 54 corners
    // that is 1080 - 69 = 1011.
    const double variance = squares / double(std::max<std::ptrdiff_t>(1, std::ptrdiff_t(residuals) - parameters));
    cv::Mat covariance;
    // cv::invert returns 0 when the matrix is singular, as when the poses leave some parameter
    // undetermined.
    if (cv::invert(normal, covariance, cv::DECOMP_SVD) == 0) {
        fit.problem = "The boards' poses do not determine the camera: photograph the board at different angles";
        return fit;
    }
    // Only the 9 x 9 intrinsics block is kept, row-major, in CameraModel::Parameters order.
    for (int a = 0; a < intrinsics; ++a)
        for (int b = 0; b < intrinsics; ++b)
            fit.camera.covariance[std::size_t(a * intrinsics + b)] = variance * covariance.at<double>(a, b);
    // A large error is reported as a problem, but the fitted camera, covariance and reprojected
    // corners are still returned with it.
    if (fit.camera.rmsPx > kGreatestRmsPx) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "The camera model misses the boards' corners by %.2f px (RMS), more than %.1f px: a board not "
                      "flat, a photo blurred, or a lens this model does not describe",
                      fit.camera.rmsPx, kGreatestRmsPx);
        fit.problem = text;
    }
    return fit;
}

} // namespace lens
