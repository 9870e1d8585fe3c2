#include "ui/curve_graph.h"

#include <algorithm>

namespace lumaglide {
namespace {

// Sets the pixels of levels from..to (inclusive) in column x, clipped to the picture.
void paintLevels(uint32_t* pixels, int x, int64_t from, int64_t to, uint32_t colour) {
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, graphSize - 1);
    for (int64_t level = from; level <= to; ++level) pixels[(graphSize - 1 - level) * graphSize + x] = colour;
}

}  // namespace

void renderCurveGraph(const FilterInstance& inst, uint32_t* pixels) {
    const int64_t lo = inst.minBrightness;
    const int32_t* curve = inst.targetCurve.values;

    for (int x = 0; x < graphSize; ++x) {
        const int64_t t = curve[x];
        paintLevels(pixels, x, 0, lo - 1, graphBackground);
        paintLevels(pixels, x, lo, t, graphBand);
        paintLevels(pixels, x, t + 1, graphSize - 1, graphBackground);
    }

    // Nine lines each way at off / 10 for off = 255, 510, ... 2295; none at the edges.
    for (int off = 255; off < 2550; off += 255) {
        const int g = off / 10;
        for (int i = 0; i < graphSize; ++i) {
            pixels[g * graphSize + i] |= graphGrid;
            pixels[i * graphSize + g] |= graphGrid;
        }
    }

    // The frame pass may store a new level meanwhile: read it once.
    const int32_t s = inst.sourceLevel;
    if (s < 0 || s >= graphSize) return;
    const int64_t top = curve[s];
    const int64_t m = std::min<int64_t>(top, s + lo);
    paintLevels(pixels, s, lo, m - 1, graphMarkerLow);
    paintLevels(pixels, s, m, top, graphMarkerHigh);
}

GraphOrigin graphOrigin(int32_t dpi) {
    if (dpi == 0) dpi = 96;
    return {dpi * 240 / 96, dpi * 330 / 96};
}

}  // namespace lumaglide
