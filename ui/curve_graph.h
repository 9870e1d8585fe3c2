// The curve graph's picture and placement, free of any window system: the
// 256 x 256 pixels showing the target curve, the band from minBrightness up
// to it, a grid in tenths and the marker of the current source level.
#pragma once

#include <cstdint>

#include "engine/instance.h"

namespace lumaglide {

constexpr int graphSize = 256;
constexpr int graphPixels = graphSize * graphSize;

// Pixel values, 0x00RRGGBB.
constexpr uint32_t graphBackground = 0x000040;  // below minBrightness and above the curve
constexpr uint32_t graphBand = 0x40C0C0;        // from minBrightness up to the curve
constexpr uint32_t graphGrid = 0x808080;        // ORed over the fill
constexpr uint32_t graphMarkerLow = 0x00FF00;   // marker up to the source level
constexpr uint32_t graphMarkerHigh = 0xFF0000;  // marker from there up to the curve

// Fills all 65,536 pixels, rows of 256 with row 0 at the top (output level
// 255), from targetCurve, minBrightness and sourceLevel.
void renderCurveGraph(const FilterInstance& inst, uint32_t* pixels);

struct GraphOrigin {
    int32_t left, top;
};

// Top left corner of the graph in the dialog's client area, in pixels, for a
// window of the given dpi (0 counts as 96). Only the origin scales.
GraphOrigin graphOrigin(int32_t dpi);

}  // namespace lumaglide
