// The OBS frame formats that the filter corrects, each with the engine's pass
// for it, and the engine's view of an OBS frame.
//
// BGRA, BGRX and RGBA all take the engine's XRGB pass: four bytes a pixel,
// the fourth (alpha, or unused) copied as it is. That pass treats bytes 0, 1
// and 2 alike: the lowest and highest level are taken over all three, the
// source level from each pixel's brightest of the three, the scene histogram
// has one block per byte position and its difference adds up every bin, and
// one tone table maps all three. So which of them is red changes nothing
// that is measured or written, and RGBA needs no pass of its own.
#pragma once

#include <cstdint>

#include <obs.h>

#include "engine/frame.h"

namespace lumaglide::obs {

struct ObsFrameFormat {
    video_format format;   // OBS's code
    int32_t engineFormat;  // the engine's pixel format of the pass
};

// The format's entry, or null for a format that passes through unchanged.
const ObsFrameFormat* findFrameFormat(video_format format);

// Why a frame of a known format cannot be corrected, or null when it can.
// The engine counts a row's bytes and a frame's pixels in int32, and every
// plane it writes must be there, its rows no closer than their width.
const char* frameRefusal(const obs_source_frame& frame, const ObsFrameFormat& format);

// The engine's view of a frame that frameRefusal accepts: the frame's own
// planes, rows top first, at OBS's line sizes.
FrameView engineView(const obs_source_frame& frame, const ObsFrameFormat& format);

}  // namespace lumaglide::obs
