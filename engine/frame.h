// How the engine sees one frame, and what measuring it yields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/formats.h"
#include "engine/instance.h"

namespace lumaglide {

// One plane: row r starts at data + r * pitch; the pitch may be negative.
struct FramePlane {
    uint8_t* data;
    ptrdiff_t pitch;

    uint8_t* row(int32_t r) const { return data + static_cast<ptrdiff_t>(r) * pitch; }
    // The same `rows` rows from the last to the first.
    FramePlane lastRowFirst(int32_t rows) const { return {row(rows - 1), -pitch}; }
};

// One frame buffer. XRGB uses plane 0; planar YUV uses Y, U and V
// (engine/formats.h has the size and the samples of each plane).
struct FrameView {
    int32_t format;
    int32_t width;
    int32_t height;
    FramePlane plane[3];
};

// 32 bins of eight levels for each of three channels (B, G, R or Y, U, V).
struct SceneHistogram {
    int32_t bins[sceneHistogramBins];
};

// Levels are those of the frame's depth: 0..255 at 8 bits, 0..2^D - 1 at D.
struct FrameStats {
    int32_t lowLevel;      // lowest level counted; 2^D (256) when nothing is counted
    int32_t highLevel;     // highest level counted; -1 when nothing is counted
    int32_t sourceLevel;   // the statistic that sourceMode selects, within 0..2^D - 1
    SceneHistogram sceneHistogram;
    int32_t pixelCount;    // width * height
};

}  // namespace lumaglide
