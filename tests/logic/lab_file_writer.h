#pragma once
// Lab files written for the tests and benchmarks through libtiff: a grey
// float32 TIFF as image-analysis tools save one, and a DNG (a camera's raw
// Bayer mosaic as a TIFF with its raw tags), each from a function of the
// pixel. Standard library and libtiff only.

#include <cstdint>
#include <functional>
#include <string>

namespace synthetic {

// Returns false when the file could not be written.
bool WriteFloatTiff(const std::string& path, int width, int height, const std::function<float(int x, int y)>& level,
                    int rowsPerStrip = 16);

struct DngMosaic {
    int width = 0, height = 0;  // sites
    std::uint16_t black[4] = {}; // per site of the 2x2 cell: upper left, upper right, lower left, lower right
    std::uint16_t white = 16383; // the raw levels' top (14 bits)
    double exposure = 0;        // seconds; 0: not written
    int iso = 0;                // 0: not written
    // The raw level of site (x, y), black included; a red, green / green,
    // blue cell (RGGB).
    std::function<std::uint16_t(int x, int y)> site;
};

bool WriteDng(const std::string& path, const DngMosaic& mosaic);

} // namespace synthetic
