// Frames of the tests laid out again in another format with the same
// samples: YUV as its Y, U and V samples apart and back (I420, YV12, NV12,
// NV21 and GRAY8 at 4:2:0; Y42B, YUY2, UYVY and YVYU at 4:2:2; Y444;
// I420_10LE and P010_10LE at 10 bits), and the packed RGB formats as their bytes in
// BGRx's order and back. So every format can be compared with the format
// the command line or the engine's stream runs.
#pragma once

#include <gst/video/video.h>

#include <cstdint>
#include <vector>

#include "gstreamer/support.h"

namespace lumaglide::test::gst {

// The samples of a YUV frame apart: values at the format's depth, the chroma
// planes at their subsampled size.
struct Samples {
    int32_t width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<uint16_t> y, u, v;
};

// Whether the relaying below knows the format.
bool isRelaidYuv(GstVideoFormat format);

// The samples of a packed frame of `format`, and a packed frame of them.
// GRAY8 gives neutral chroma and takes the luma alone; a packed 4:2:2 row's
// luma sample beyond an odd width is dropped, and written as the last one.
Samples samplesOf(GstVideoFormat format, const Packed& frame, int32_t width, int32_t height);
Packed frameOf(GstVideoFormat format, const Samples& samples);

// A frame laid out in `to` from a frame of `from` with the same samples.
Packed relaid(GstVideoFormat from, GstVideoFormat to, const Packed& frame, int32_t width, int32_t height);
Video relaid(GstVideoFormat from, GstVideoFormat to, const Video& video);

// Packed RGB: the pixels' bytes in BGRx's order (B, G, R, x), and back.
bool isPackedRgb(GstVideoFormat format);
Packed asBgrx(GstVideoFormat format, const Packed& frame);
Packed fromBgrx(GstVideoFormat format, const Packed& frame);
// The byte of each pixel that is not a colour (unused, or alpha): 0 or 3.
int keptByte(GstVideoFormat format);

}  // namespace lumaglide::test::gst
