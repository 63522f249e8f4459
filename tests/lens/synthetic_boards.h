#pragma once
// Photos of a printed checkerboard rendered through a known camera model
// (camera_model.h): the board's plane placed in front of the camera in a
// pose, each pixel's ray undistorted and met with the plane, the squares
// anti-aliased, with a camera's noise. For the camera calibration's tests,
// the command line's and the windows' (written as pictures there) and the
// benchmark.

#include "logic/camera_model.h"

#include <cstdint>
#include <random>
#include <vector>

namespace synthetic {

struct BoardPose {
    double aboutX = 0, aboutY = 0, inPlane = 0; // degrees
    double centreX = 0.5, centreY = 0.5;        // where the board's middle is seen, a share of the frame
    double distance = 600;                      // mm from the camera to the board's middle
};

struct BoardPlan {
    int width = 1280, height = 960;
    logic::CameraModel camera;
    int columns = 9, rows = 6; // inner corners
    double squareMm = 20;
    double noise = 2;          // grey levels, Gaussian
    int samples = 2;           // a pixel's samples across and down
};

struct BoardPhoto {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels; // grey, rows one after the other
};

BoardPhoto RenderBoard(const BoardPlan& plan, const BoardPose& pose, std::mt19937& random);

// `count` poses that reach every part of the frame, its four corners
// among them, turned up to some 35 degrees.
std::vector<BoardPose> PosesAcrossTheFrame(int count, std::mt19937& random);

// The camera of a frame whose lens bends its corner by `corner` (a share
// of the corner's distance from the middle; negative: barrel), pixels
// `aspect` times taller than wide.
logic::CameraModel CameraOfFrame(int width, int height, double corner, double aspect);

} // namespace synthetic
