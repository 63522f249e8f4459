// The camera fitted from rendered checkerboards: a table of cameras, each
// recovered within its stated uncertainty; and the fits refused, saying
// why: too few poses, the frame's corners not reached, corners missed by
// more than half a pixel, a photo without the board.

#include "lens/board_calibration.h"
#include "synthetic_boards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

using namespace synthetic;

lens::GreyPhoto greyOf(const BoardPhoto& photo)
{
    return {photo.width, photo.height, photo.pixels};
}

std::vector<lens::BoardView> viewsOf(const BoardPlan& plan, const std::vector<BoardPose>& poses, std::mt19937& random)
{
    std::vector<lens::BoardView> views;
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const BoardPhoto photo = RenderBoard(plan, poses[i], random);
        std::vector<logic::ImagePoint> corners =
            lens::FindBoardCorners(greyOf(photo), {plan.columns, plan.rows, plan.squareMm});
        EXPECT_EQ(corners.size(), std::size_t(plan.columns * plan.rows)) << "pose " << i;
        views.push_back({"board" + std::to_string(i + 1) + ".png", std::move(corners)});
    }
    return views;
}

TEST(BoardCalibration, TheCameraIsRecoveredWithinItsUncertainty)
{
    struct Case {
        const char* name;
        double corner, aspect;
    } cases[] = {{"a perfect lens", 0, 1},
                 {"2 % barrel", -0.02, 1},
                 {"2 % pincushion, pixels 2 % taller", 0.02, 1.02},
                 {"1 % barrel, pixels 2 % wider", -0.01, 0.98}};
    std::mt19937 random(11);
    int pulls = 0, within = 0;
    for (const Case& c : cases) {
        BoardPlan plan;
        plan.camera = CameraOfFrame(plan.width, plan.height, c.corner, c.aspect);
        const std::vector<lens::BoardView> views = viewsOf(plan, PosesAcrossTheFrame(9, random), random);
        const lens::CameraFit fit = lens::FitCamera(views, {plan.columns, plan.rows, plan.squareMm}, plan.width, plan.height);
        ASSERT_TRUE(fit.problem.empty()) << c.name << ": " << fit.problem;
        EXPECT_LT(fit.camera.rmsPx, 0.2) << c.name;
        EXPECT_EQ(fit.camera.boards, 9);
        ASSERT_EQ(fit.boardRmsPx.size(), 9u);
        const std::array<double, 9> truth = plan.camera.Parameters(), got = fit.camera.model.Parameters();
        std::printf("%-36s rms %.3f px;", c.name, fit.camera.rmsPx);
        for (int p = 0; p < logic::CameraModel::kParameters; ++p) {
            const double u = std::sqrt(fit.camera.covariance[std::size_t(p * 10)]);
            EXPECT_GT(u, 0) << c.name << " parameter " << p;
            const double pull = (got[std::size_t(p)] - truth[std::size_t(p)]) / u;
            std::printf(" %+.1f", pull);
            ++pulls;
            within += std::fabs(pull) <= 3;
            EXPECT_LT(std::fabs(pull), 5) << c.name << " parameter " << p;
        }
        std::printf(" (pulls fx fy cx cy k1 k2 k3 p1 p2)\n");
    }
    // The stated uncertainties are honest: nearly all within 3 of them.
    EXPECT_GE(within, 0.9 * pulls);
}

TEST(BoardCalibration, FitsThatCannotBeTrustedAreRefused)
{
    std::mt19937 random(3);
    BoardPlan plan;
    plan.camera = CameraOfFrame(plan.width, plan.height, -0.015, 1);
    const lens::BoardSize board{plan.columns, plan.rows, plan.squareMm};
    const std::vector<lens::BoardView> all = viewsOf(plan, PosesAcrossTheFrame(6, random), random);

    // Two poses.
    const std::vector<lens::BoardView> two(all.begin(), all.begin() + 2);
    EXPECT_EQ(lens::FitCamera(two, board, plan.width, plan.height).problem,
              "At least 3 photos of the board, in different poses, are needed (2 given)");

    // The boards only in the middle and the top-left: the other three
    // corner regions named.
    std::vector<lens::BoardView> middle{all[0], all[4], all[5]};
    EXPECT_EQ(lens::FitCamera(middle, board, plan.width, plan.height).problem,
              "No board corner reached the frame's top-right, bottom-left and bottom-right corner regions (the outer "
              "20 % of its width and height): photograph the board there too, so that the lens is known out to the "
              "frame's corners");
    EXPECT_EQ(lens::CornerRegionsProblem(all, plan.width, plan.height), "");

    // Corners found a pixel off at random: the model misses them.
    std::vector<lens::BoardView> shaken = all;
    std::normal_distribution<double> pixel(0, 1);
    for (lens::BoardView& v : shaken)
        for (logic::ImagePoint& p : v.corners) {
            p.x += pixel(random);
            p.y += pixel(random);
        }
    const std::string missed = lens::FitCamera(shaken, board, plan.width, plan.height).problem;
    EXPECT_EQ(missed.substr(0, 43), "The camera model misses the boards' corners") << missed;
    EXPECT_NE(missed.find("more than 0.5 px"), std::string::npos) << missed;
    EXPECT_TRUE(lens::FitCamera(all, board, plan.width, plan.height).problem.empty());

    // A view whose corners were not all found, named.
    std::vector<lens::BoardView> short_ = all;
    short_[3].corners.pop_back();
    EXPECT_EQ(lens::FitCamera(short_, board, plan.width, plan.height).problem,
              "The board's corners were not all found in board4.png");

    // No board in the photo, or a board of other corners than asked.
    BoardPhoto blank;
    blank.width = 800;
    blank.height = 600;
    blank.pixels.assign(800 * 600, 120);
    EXPECT_TRUE(lens::FindBoardCorners(greyOf(blank), board).empty());
    const BoardPhoto photo = RenderBoard(plan, PosesAcrossTheFrame(1, random)[0], random);
    EXPECT_TRUE(lens::FindBoardCorners(greyOf(photo), {7, 5, 20}).empty());
    EXPECT_EQ(lens::FindBoardCorners(greyOf(photo), board).size(), std::size_t(plan.columns * plan.rows));
}

} // namespace
