// Measuring a frame: level histograms and what the correction derives from them.
#pragma once

#include "engine/frame.h"

namespace lumaglide {

// Measures the source frame of the given size. Reads the frame only.
//
// XRGB: low and high come from the combined B+G+R histogram, the source level
// from the histogram of each pixel's brightest channel. Planar 4:2:0: all from
// Y; the chroma planes count their measured extent (engine/formats.h). A frame
// without samples has source level 0 in every mode. Any frame size is counted
// exactly; the scene bins and pixelCount saturate at INT32_MAX, and the source
// level stays within 0..255. Uses the active kernel set.
FrameStats measureFrame(const FrameView& source, int32_t width, int32_t height, int32_t sourceMode);

// Measures a planar frame of the given format (any subsampling and depth),
// as measureFrame measures 4:2:0: levels in the format's depth, a frame
// without samples giving lowLevel 2^depth and highLevel -1. The chroma
// scene blocks weigh the chroma of each 2x2 block of pixels as one sample.
FrameStats measurePlanarFrame(const FrameView& source, const PixelFormatInfo& format, int32_t width, int32_t height,
                              int32_t sourceMode);

// Measures a frame of any format of the table (engine/formats.h) as the
// planar or XRGB frame of the same samples: chroma pairs as 4:2:0's two
// chroma planes, packed 4:2:2 as planar 4:2:2, pixels of any byte order as
// XRGB8888 (each colour in its own block of the scene histogram).
FrameStats measureFormatFrame(const FrameView& source, const PixelFormatInfo& format, int32_t width, int32_t height,
                              int32_t sourceMode);

}  // namespace lumaglide
