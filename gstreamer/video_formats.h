// The video formats the element takes, each bound once, when the caps are
// set, to the engine's pass that runs it and to how its planes become the
// engine's planes.
#pragma once

#include <gst/video/video.h>

#include <cstdint>

#include "engine/frame.h"

namespace lumaglide::gst {

struct VideoFormat {
    GstVideoFormat format;
    int32_t engineFormat;  // the engine's pixel format, whose pass runs it
    // Luma alone: the engine's chroma planes are one row of neutral chroma
    // (128), read and written again for every chroma row.
    bool neutralChroma;
};

// The format's binding, or null for a format the element does not take.
const VideoFormat* findVideoFormat(GstVideoFormat format);

// The engine's format of the binding.
const PixelFormatInfo& pixelFormatOf(const VideoFormat& format);

// The caps of every format the element takes, any size and frame rate.
GstCaps* videoFormatCaps();

// The frame as the engine sees it. `neutralRow` holds at least a chroma row
// of 128 where the format has neutral chroma.
FrameView engineView(const VideoFormat& format, GstVideoFrame& frame, uint8_t* neutralRow);

// The bytes of the neutral chroma row for a frame `width` pixels wide.
int32_t neutralRowBytes(int32_t width);

}  // namespace lumaglide::gst
