#pragma once
// `veltrascope live`: the pattern of a live camera measured frame by
// frame without a display, one record a measured frame (the pattern's
// columns with the camera, the frame's number, its time and the frames
// dropped before it), or with --average one record of the mean; --list
// lists the cameras. Exit codes as measure's: 0, 1 when a frame could not
// be measured or the stream stopped, 2 for a usage error.

#include <string>
#include <vector>

// `arguments` follow "live".
int RunLive(const std::vector<std::string>& arguments, const std::string& program);

std::string LiveUsageLine(const std::string& program);
