// The pixel formats of the frame passes, as one table: the host's format
// code, the planes, and the one rule for the size of each plane.
//
// XRGB8888 is one plane of four bytes a pixel (B, G, R, X). Planar YUV 4:2:0
// is a Y plane and two chroma planes at half width and half height. A chroma
// plane of an odd width or height is one column or row larger than half: the
// host allocates it rounded up. The statistics measure only the samples that
// cover whole 2x2 blocks, (w / 2) x (h / 2) with the fraction dropped, while
// the passes write the whole plane, ((w + 1) / 2) x ((h + 1) / 2).
#pragma once

#include <cstdint>

namespace lumaglide {

// Pixel format codes, as the host numbers them.
enum PixelFormat : int32_t {
    FormatXrgb8888 = 8,
    FormatYuv420 = 15,
};

struct PixelFormatInfo {
    int32_t code;
    const char* name;
    int planes;
    int32_t bytesPerPixel;  // of plane 0; the chroma planes have one byte a sample
    bool halvedChroma;      // planes 1 and 2 at half width and height
};

constexpr PixelFormatInfo pixelFormats[] = {
    {FormatXrgb8888, "XRGB8888", 1, 4, false},
    {FormatYuv420, "YUV 4:2:0", 3, 1, true},
};

// The format of a pass: XRGB for code 8 and planar 4:2:0 for every other
// code (negotiation admits only 8 and 15).
constexpr const PixelFormatInfo& passFormat(int32_t code) {
    return code == FormatXrgb8888 ? pixelFormats[0] : pixelFormats[1];
}

// A plane's extent: bytes per row and rows. Sizes below 0 count as 0.
struct PlaneExtent {
    int32_t rowBytes, rows;
};

// The samples of plane p that the statistics measure.
constexpr PlaneExtent measuredExtent(const PixelFormatInfo& f, int p, int32_t width, int32_t height) {
    const int32_t w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    if (p == 0) return {w * f.bytesPerPixel, h};
    return f.halvedChroma ? PlaneExtent{w / 2, h / 2} : PlaneExtent{w, h};
}

// The samples of plane p that the passes write: the whole plane.
constexpr PlaneExtent writtenExtent(const PixelFormatInfo& f, int p, int32_t width, int32_t height) {
    const int32_t w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    if (p == 0) return {w * f.bytesPerPixel, h};
    return f.halvedChroma ? PlaneExtent{(w + 1) / 2, (h + 1) / 2} : PlaneExtent{w, h};
}

}  // namespace lumaglide
