// A stream of frames of one format, as a front end that runs the engine
// itself holds it beside the record: the frame pass of the format, chosen
// once, and for samples deeper than 8 bits what the record cannot hold.
//
// The record (FilterInstance) is the host's: its size and layout are what
// the VirtualDub host allocates and copies, and its curve has the 256
// entries of 8-bit levels. At a depth D above 8 the pass decides in levels
// of D bits, so it needs the target curve at 2^D source levels and two
// tables of 2^D entries: they live here,
// allocated when the stream starts (engine/lifecycle.h: startStream), never
// per frame.
//
// The algorithm at depth D. Settings stay in 8-bit units, in the record and
// in every saved line; a pass scales the level settings (the brightness
// limits, the curve's start and end) by 2^(D - 8), the factor that widens an
// 8-bit level to D bits, so that 16 and 235 become 64 and 940 at 10 bits.
// The statistics, the target curve (2^D entries, from the scaled settings),
// the gains, the smoothing and the tables are all at full depth; the scene
// histogram puts 2^(D - 5) levels in a bin, so that a picture gives the same
// bins, and so the same scene changes, at every depth. The smoothed black
// level moves as at 8 bits, by whole 8-bit levels (decideMapping). The
// record's adaptation state is then in levels of D bits: a stream that
// starts at another depth than the record last ran restarts the smoothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/correction.h"
#include "engine/formats.h"
#include "engine/frame.h"
#include "engine/instance.h"

namespace lumaglide {

struct StreamState;

// One frame through the stream's pass.
using StreamPass = void (*)(FilterInstance& inst, StreamState& stream, const FrameView& source,
                            const FrameView& destination);

struct StreamState {
    const PixelFormatInfo* format = nullptr;  // null until the stream starts
    StreamPass pass = nullptr;
    int32_t adaptedDepth = minimumDepth;  // the depth of the record's adaptation state

    // Deeper than 8 bits only, each of 2^D entries:
    std::vector<int32_t> targetCurve;  // from the record's settings scaled to D
    CurveLevels curveMadeFrom{};       // the scaled settings targetCurve was made from
    bool curveMade = false;
    std::vector<uint16_t> toneTable, chromaTable;  // the mapping of the frame being written
};

// A level setting (8-bit units) in levels of `depth`: v * 2^(depth - 8),
// saturated to int32.
int32_t levelAtDepth(int32_t v, int32_t depth);

// The curve's settings scaled to the depth.
CurveLevels curveLevelsAtDepth(const FilterSettings& settings, int32_t depth);

// The levels a pass of the stream decides in. For a stream deeper than 8
// bits the curve is made again first when the record's settings have
// changed since it was made, so a front end need not say so.
DecisionLevels streamLevels(const FilterInstance& inst, StreamState& stream);

// Runs one frame of the stream's format through its pass; the size is the
// destination's. The views' format codes are not read. Requires a started
// stream. Always returns 0.
int processStreamFrame(FilterInstance& inst, StreamState& stream, const FrameView& source,
                       const FrameView& destination);

// Chooses the pass of a format and sizes the stream's storage for it
// (engine/lifecycle.h's startStream calls it).
void prepareStream(StreamState& stream, const PixelFormatInfo& format);

}  // namespace lumaglide
