// Frames for tests: host buffers (padded rows, a marker in the padding,
// either row order) filled with test content and seen as the engine sees them.
#pragma once

#include <cstdint>

#include "engine/frame.h"
#include "hostside/host_side.h"

namespace lumaglide::test {

using hostside::HostFrame;
using RowOrder = HostFrame::RowOrder;

inline HostFrame xrgbFrame(int32_t width, int32_t height, RowOrder order = RowOrder::HostDefault,
                           int32_t padding = -1) {
    return HostFrame(FormatXrgb8888, width, height, order, padding);
}

inline HostFrame yuv420Frame(int32_t width, int32_t height, RowOrder order = RowOrder::HostDefault,
                             int32_t padding = -1) {
    return HostFrame(FormatYuv420, width, height, order, padding);
}

// A destination for the frame: the same format and size, another padding marker.
inline HostFrame likeFrame(const HostFrame& f, RowOrder order = RowOrder::HostDefault, int32_t padding = -1) {
    return HostFrame(f.format(), f.layout(), f.width(), f.height(), order, padding, static_cast<uint8_t>(~f.marker()));
}

// The engine's view of the frame: the top row of each plane and its signed pitch.
inline FrameView engineView(HostFrame& frame) {
    FrameView v{frame.format(), frame.width(), frame.height(), {}};
    for (int p = 0; p < frame.planes(); ++p) v.plane[p] = {frame.row(p, 0), frame.pitch(p)};
    return v;
}

// Sets pixel (x, y) of an XRGB frame.
inline void setPixel(HostFrame& f, int32_t x, int32_t y, uint8_t b, uint8_t g, uint8_t r, uint8_t xByte = 0) {
    uint8_t* p = &f.at(0, x * 4, y);
    p[0] = b, p[1] = g, p[2] = r, p[3] = xByte;
}

// Sets every sample of plane p (every byte of an XRGB row, X included).
inline void fill(HostFrame& f, int p, uint8_t value) {
    for (int32_t y = 0; y < f.rows(p); ++y)
        for (int32_t x = 0; x < f.rowBytes(p); ++x) f.at(p, x, y) = value;
}

// Deterministic content with every level of lo..hi in use: noise from a seed.
inline void fillPattern(HostFrame& f, uint32_t seed, int lo = 0, int hi = 255) {
    uint32_t s = seed * 2654435761u + 1;
    for (int p = 0; p < f.planes(); ++p)
        for (int32_t y = 0; y < f.rows(p); ++y)
            for (int32_t x = 0; x < f.rowBytes(p); ++x) {
                s = s * 1664525u + 1013904223u;
                f.at(p, x, y) = static_cast<uint8_t>(lo + (s >> 24) % (hi - lo + 1));
            }
}

}  // namespace lumaglide::test
