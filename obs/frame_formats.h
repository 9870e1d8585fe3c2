// The OBS frame formats that the filter corrects, each with the engine's
// pixel format of its pass, and the engine's view of an OBS frame.
//
// BGRA, BGRX and RGBA all take the engine's XRGB pass: four bytes a pixel,
// the fourth (alpha, or unused) copied as it is. That pass treats bytes 0, 1
// and 2 alike: the lowest and highest level are taken over all three, the
// source level from each pixel's brightest of the three, the scene histogram
// has one block per byte position and its difference adds up every bin, and
// one tone table maps all three. So which of them is red changes nothing
// that is measured or written, and RGBA needs no pass of its own.
//
// I420, I422 and I444 are the engine's planar 4:2:0, 4:2:2 and 4:4:4 at 8
// bits; I010 its planar 4:2:0 at 10 bits, each sample a little-endian
// 16-bit word holding the level in its low bits. NV12 and P010 (10 bits in
// the high bits of each word) are a luma plane and a plane of U, V pairs;
// YUY2, UYVY and YVYU one plane of packed 4:2:2: each has the engine's pass
// of the same layout.
#pragma once

#include <cstdint>

#include <obs.h>

#include "engine/formats.h"
#include "engine/frame.h"

namespace lumaglide::obs {

struct ObsFrameFormat {
    video_format format;            // OBS's code
    const PixelFormatInfo* engine;  // the engine's format of the pass
};

// The format's entry, or null for a format that passes through unchanged.
const ObsFrameFormat* findFrameFormat(video_format format);

// The engine format of the deepest samples the filter reads, for which a
// filter's stream is made ready when the filter is made, so that no later
// change of format needs more memory.
const PixelFormatInfo& deepestFrameFormat();

// Why a frame of a known format cannot be corrected, or null when it can.
// The engine counts a row's bytes and a frame's pixels in int32, and every
// plane it writes must be there, its rows no closer than their width.
const char* frameRefusal(const obs_source_frame& frame, const ObsFrameFormat& format);

// The engine's view of a frame that frameRefusal accepts: the frame's own
// planes, rows top first, at OBS's line sizes.
FrameView engineView(const obs_source_frame& frame, const ObsFrameFormat& format);

}  // namespace lumaglide::obs
