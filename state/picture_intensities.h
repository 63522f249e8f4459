#pragma once
// A picture's pixels as the intensities the spot and lattice fits take:
// the grey level of each pixel (the luminance of its colour), and a pixel
// with any channel at the top of its range counted as saturated (a red
// laser saturates red while the grey level stays below the top). Pictures
// of 16 bits a sample give their stored levels, saturated at the top the
// file states (4095 for 12-bit data). Where one colour channel carries the
// light far better than the luminance (a red laser whose green and blue
// are noise), that channel alone, and the grid says which.

#include "logic/intensity_grid.h"

#include <QImage>
#include <QRect>

#include <atomic>

// The intensities of `area` (clipped to the picture). Stops early, with
// an incomplete grid, once `cancelled` is set.
logic::IntensityGrid IntensitiesOf(const QImage& picture, QRect area, const std::atomic<bool>* cancelled = nullptr);

// How many threads (at most `wanted`) the whole-pattern measurement of
// `picture` may use within the memory the machine and the process's limits
// leave; 0: not even one. Counted before it starts: past those limits the
// kernel would kill the program rather than fail an allocation.
unsigned PatternThreadsInMemory(const QImage& picture, unsigned wanted);
