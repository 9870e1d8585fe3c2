// Correction and output: the per-frame level mapping, smoothed over time or
// reset at scene changes, applied through lookup tables.
#pragma once

#include "engine/frame.h"
#include "engine/instance.h"

namespace lumaglide {

// Output level for each input level of the B, G, R bytes or the Y plane.
struct ToneTable {
    uint8_t map[256];
};

// Output value for each input value of the U and V planes.
struct ChromaTable {
    uint8_t map[256];
};

// What one frame pass decides before it writes anything.
struct FrameMapping {
    bool correctionNeeded;   // the frame's own statistics call for a mapping
    double frameGain;        // the frame's own gain; 1.0 when no correction is needed
    double sceneDifference;  // distance from the stored scene histogram, in per cent
    bool sceneChange;        // the mapping jumps instead of being smoothed
    bool mapped;             // the frame goes through the tables (else it is copied)
    int32_t blackLevel;      // black level used, and the next stored blackLevel
    double gain;             // gain used, and the next stored gain
};

// Decides the mapping of a frame from its statistics and the instance's
// settings, curve and adaptation state. Reads the instance only.
FrameMapping decideMapping(const FilterInstance& inst, const FrameStats& stats);

// (x - black) * gain + minBrightness, rounded, clamped to the limits and to 0..255.
void buildToneTable(int32_t blackLevel, double gain, int32_t minBrightness, int32_t maxBrightness,
                    ToneTable& table);

// (x - 128) * gain + 128, truncated and clamped to 0..255.
void buildChromaTable(double gain, ChromaTable& table);

// Runs one frame through the pass of the source's format (8: XRGB, any other
// code: planar 4:2:0). The size is the destination's. Always returns 0.
int processFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination);
void processXrgbFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination);
void processPlanarFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination);

}  // namespace lumaglide
