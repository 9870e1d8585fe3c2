// The element's video formats (gstreamer/video_formats.h).
//
// The planar formats run the engine's planar pass of their subsampling and
// depth on the Y, U and V components, found by component rather than by
// plane, so that YV12 (V before U in memory) gives the engine its U and V
// planes as I420 does. (The pass treats the two chroma planes alike, so the
// order could not change a byte; the engine is given them as it names
// them all the same.) GStreamer's _10LE and _12LE samples are the engine's
// deep samples: 16-bit little-endian words holding the value from bit 0.
//
// The packed RGB formats run the XRGB pass by their byte order (the engine's
// RGBx, xRGB and xBGR, and XRGB8888 for BGRx), which copies the unused or
// alpha byte (an alpha channel passes through). Which of the three colour
// bytes is red does not matter to that pass: it takes the lowest and highest
// level over the three bytes, each pixel's brightest byte for the source
// level, and the scene difference summed over the bins of all three bytes
// (another byte order lists the same bins in another order, in every frame
// alike), and it maps the three bytes through one table. So R, G, B gives the
// bytes that B, G, R gives; the engine is told the order all the same.
//
// NV12, NV21 and P010_10LE (a luma plane and a plane of chroma pairs) and
// YUY2, UYVY and YVYU (packed 4:2:2) are given to the engine as their planes
// lie in memory; the engine's table says where each sample is.
#include "gstreamer/video_formats.h"

#include "engine/formats.h"

namespace lumaglide::gst {
namespace {

constexpr VideoFormat videoFormats[] = {
    {GST_VIDEO_FORMAT_I420, FormatYuv420, false},
    {GST_VIDEO_FORMAT_YV12, FormatYuv420, false},
    {GST_VIDEO_FORMAT_BGRx, FormatXrgb8888, false},
    {GST_VIDEO_FORMAT_BGRA, FormatXrgb8888, false},
    {GST_VIDEO_FORMAT_RGBx, FormatRgbx, false},
    {GST_VIDEO_FORMAT_RGBA, FormatRgbx, false},
    {GST_VIDEO_FORMAT_xRGB, FormatXrgb, false},
    {GST_VIDEO_FORMAT_ARGB, FormatXrgb, false},
    {GST_VIDEO_FORMAT_xBGR, FormatXbgr, false},
    {GST_VIDEO_FORMAT_ABGR, FormatXbgr, false},
    {GST_VIDEO_FORMAT_NV12, FormatNv12, false},
    {GST_VIDEO_FORMAT_NV21, FormatNv21, false},
    // Grey is 4:2:0 with neutral chroma: the luma gets the 4:2:0 pass's
    // mapping, and the chroma, 128, stays 128 under any gain.
    {GST_VIDEO_FORMAT_GRAY8, FormatYuv420, true},
    {GST_VIDEO_FORMAT_Y42B, FormatYuv422, false},
    {GST_VIDEO_FORMAT_Y444, FormatYuv444, false},
    {GST_VIDEO_FORMAT_I420_10LE, deepFormatCode(Subsampling::Yuv420, 10), false},
    {GST_VIDEO_FORMAT_I420_12LE, deepFormatCode(Subsampling::Yuv420, 12), false},
    {GST_VIDEO_FORMAT_I422_10LE, deepFormatCode(Subsampling::Yuv422, 10), false},
    {GST_VIDEO_FORMAT_Y444_10LE, deepFormatCode(Subsampling::Yuv444, 10), false},
    {GST_VIDEO_FORMAT_P010_10LE, FormatP010, false},
    {GST_VIDEO_FORMAT_YUY2, FormatYuy2, false},
    {GST_VIDEO_FORMAT_UYVY, FormatUyvy, false},
    {GST_VIDEO_FORMAT_YVYU, FormatYvyu, false},
};

constexpr int formatCount = sizeof videoFormats / sizeof videoFormats[0];

}  // namespace

const VideoFormat* findVideoFormat(GstVideoFormat format) {
    for (const VideoFormat& f : videoFormats)
        if (f.format == format) return &f;
    return nullptr;
}

const PixelFormatInfo& pixelFormatOf(const VideoFormat& format) { return *findFormat(format.engineFormat); }

GstCaps* videoFormatCaps() {
    GstVideoFormat formats[formatCount];
    for (int i = 0; i < formatCount; ++i) formats[i] = videoFormats[i].format;
    return gst_video_make_raw_caps(formats, formatCount);
}


int32_t neutralRowBytes(int32_t width) {
    return writtenExtent(passFormat(FormatYuv420), 1, width, 1).rowBytes;
}

FrameView engineView(const VideoFormat& format, GstVideoFrame& frame, uint8_t* neutralRow) {
    FrameView view{format.engineFormat, GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame), {}};
    const PixelFormatInfo& pass = pixelFormatOf(format);
    if (pass.layout != Layout::Planar) {
        for (int p = 0; p < pass.planes; ++p)
            view.plane[p] = {static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p)),
                             GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p)};
        return view;
    }
    for (int p = 0; p < pass.planes; ++p) {
        if (p > 0 && format.neutralChroma)
            view.plane[p] = {neutralRow, 0};
        else
            view.plane[p] = {static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, p)),
                             GST_VIDEO_FRAME_COMP_STRIDE(&frame, p)};
    }
    return view;
}

}  // namespace lumaglide::gst
