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

// The levels in which a pass decides its mapping: the record's own at 8
// bits; its settings and curve at the stream's depth deeper (engine/stream.h).
struct DecisionLevels {
    const int32_t* targetCurve;            // desired output level per source level
    int32_t minBrightness, maxBrightness;  // the limits, in levels of the depth
    int32_t step;                          // one 8-bit level in levels of the depth: 2^(D - 8)
};

// The record's levels: its limits and its 256-entry curve, step 1.
DecisionLevels recordLevels(const FilterInstance& inst);

// Decides the mapping of a frame from its statistics and the instance's
// settings, curve and adaptation state. Reads the instance only.
FrameMapping decideMapping(const FilterInstance& inst, const FrameStats& stats);

// The same at a depth: statistics and levels of the depth. The gains are
// the same ratios at every depth; the smoothed black level moves, as at 8
// bits, by whole 8-bit levels (`step` levels of the depth) towards the
// frame's lowest level, truncating toward zero on that grid.
FrameMapping decideMapping(const FilterInstance& inst, const FrameStats& stats, const DecisionLevels& levels);

// (x - black) * gain + minBrightness, rounded, clamped to the limits and to 0..255.
void buildToneTable(int32_t blackLevel, double gain, int32_t minBrightness, int32_t maxBrightness,
                    ToneTable& table);

// (x - 128) * gain + 128, truncated and clamped to 0..255.
void buildChromaTable(double gain, ChromaTable& table);

// The same at a depth D of 9..16: 2^D entries, levels clamped to 0..2^D - 1,
// chroma scaled around 2^(D - 1).
void buildToneTable16(int32_t blackLevel, double gain, int32_t minBrightness, int32_t maxBrightness, int32_t depth,
                      uint16_t* table);
void buildChromaTable16(double gain, int32_t depth, uint16_t* table);

// The state the next frame starts from: the frame's scene histogram and the
// mapping used.
void storeAdaptationState(FilterInstance& inst, const FrameStats& stats, const FrameMapping& m);

// Runs one frame through the pass of the source's format (8: XRGB, any other
// code: planar 4:2:0). The size is the destination's. Always returns 0.
int processFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination);
void processXrgbFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination);
void processPlanarFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination);

// One frame pass of an 8-bit format of the table (engine/formats.h) of any
// layout: planar of any subsampling, XRGB and its byte orders, chroma pairs,
// packed 4:2:2.
void processFormatFrame(FilterInstance& inst, const PixelFormatInfo& format, const FrameView& source,
                        const FrameView& destination);

}  // namespace lumaglide
