// The passes of a stream (engine/stream.h): the record's own for 8-bit
// frames of every layout, and the pass at depth for deeper samples (planar,
// or P010's chroma pairs), which reads as the 8-bit planar pass does:
// measure, decide, write through the tables or copy, store the adaptation
// state.
#include "engine/stream.h"

#include "engine/kernels/kernels.h"
#include "engine/lifecycle.h"
#include "engine/numeric.h"
#include "engine/settings.h"
#include "engine/statistics.h"

namespace lumaglide {
namespace {

// The stream's curve and tables play no part here: prepareStream gives them no entries at 8 bits,
// and the state is the record's own.
void eightBitPass(FilterInstance& inst, StreamState& stream, const FrameView& source, const FrameView& destination) {
    processFormatFrame(inst, *stream.format, source, destination);
}

// The graph marks 8-bit source levels.
void recordSourceLevel(FilterInstance& inst, int32_t sourceLevel, int32_t depth) {
    // Drops the extra low bits, so 943 at 10 bits is recorded as 943 >> 2 = 235. Deep levels that
    // differ only in those bits leave the graph valid.
    const int32_t level = sourceLevel >> (depth - minimumDepth);
    if (inst.sourceLevel == level) return;
    inst.sourceLevel = level;
    inst.graphValid = false;
}

// Y through the tone table, each chroma plane (U and V, or one of pairs) through the chroma table.
void mapDeepPlanes(const StreamState& stream, const FrameView& source, const FrameView& destination) {
    const PixelFormatInfo& format = *stream.format;
    const kernels::KernelSet& k = kernels::activeKernels();
    const kernels::SampleBits bits{format.depth, format.shift};
    for (int p = 0; p < format.planes; ++p) {
        const PlaneExtent e = writtenExtent(format, p, destination.width, destination.height);
        const kernels::RowsUpward r = kernels::upward(source.plane[p], destination.plane[p], e.rows);
        k.mapPlane16(r.source, r.destination, e.rowBytes / format.bytesPerSample, e.rows, bits,
                     p == 0 ? stream.toneTable.data() : stream.chromaTable.data());
    }
}

void copyPlanes(const PixelFormatInfo& format, const FrameView& source, const FrameView& destination) {
    const kernels::KernelSet& k = kernels::activeKernels();
    for (int p = 0; p < format.planes; ++p) {
        const PlaneExtent e = writtenExtent(format, p, destination.width, destination.height);
        const kernels::RowsUpward r = kernels::upward(source.plane[p], destination.plane[p], e.rows);
        k.copyRows(r.source, r.destination, e.rowBytes, e.rows);
    }
}

void deepPass(FilterInstance& inst, StreamState& stream, const FrameView& source, const FrameView& destination) {
    const PixelFormatInfo& format = *stream.format;
    // The destination's size governs measuring and writing alike, so the source planes must hold
    // at least that many pixels.
    const FrameStats stats =
        measureFormatFrame(source, format, destination.width, destination.height, inst.sourceMode);
    recordSourceLevel(inst, stats.sourceLevel, format.depth);
    const DecisionLevels levels = streamLevels(inst, stream);
    const FrameMapping m = decideMapping(inst, stats, levels);
    if (m.mapped) {
        // Both tables depend on this frame's gain, so they are filled again for every mapped
        // frame, before mapDeepPlanes reads them.
        buildToneTable16(m.blackLevel, m.gain, levels.minBrightness, levels.maxBrightness, format.depth,
                         stream.toneTable.data());
        buildChromaTable16(m.gain, format.depth, stream.chromaTable.data());
        mapDeepPlanes(stream, source, destination);
    } else {
        copyPlanes(format, source, destination);
    }
    // Runs after either branch, so an unmapped frame hands its state on to the next one too.
    storeAdaptationState(inst, stats, m);
}

// Decides whether streamLevels keeps its curve. A setting that shapes the curve but is not
// compared here could change without the curve being made again.
bool sameCurveLevels(const CurveLevels& a, const CurveLevels& b) {
    return a.minBrightness == b.minBrightness && a.maxBrightness == b.maxBrightness &&
           a.curveStart == b.curveStart && a.curveEnd == b.curveEnd && a.startAngle == b.startAngle &&
           a.endAngle == b.endAngle && a.step == b.step;
}

}  // namespace

int32_t levelAtDepth(int32_t v, int32_t depth) {
    // The product is taken in 64 bits before saturating: at 10 bits 235 gives 940, while 2^30
    // would give 2^32 and becomes INT32_MAX. Multiplying, unlike shifting, also suits a negative
    // v.
    return saturateToInt32(int64_t{v} * (int64_t{1} << (depth - minimumDepth)));
}

CurveLevels curveLevelsAtDepth(const FilterSettings& settings, int32_t depth) {
    // The two angles keep their values, since a slope is a ratio of levels and does not change
    // with depth. Only the levels and the step are scaled; the step is 4 at 10 bits.
    CurveLevels c = curveLevels(settings);
    c.minBrightness = levelAtDepth(c.minBrightness, depth);
    c.maxBrightness = levelAtDepth(c.maxBrightness, depth);
    c.curveStart = levelAtDepth(c.curveStart, depth);
    c.curveEnd = levelAtDepth(c.curveEnd, depth);
    c.step = int32_t{1} << (depth - minimumDepth);
    return c;
}

DecisionLevels streamLevels(const FilterInstance& inst, StreamState& stream) {
    const int32_t depth = stream.format->depth;
    if (depth == minimumDepth) return recordLevels(inst);
    const CurveLevels c = curveLevelsAtDepth(inst, depth);
    // Compared on each call, so changed settings reach the next frame, while unchanged ones cost
    // no refill of 2^depth entries. curveMade covers the time before curveMadeFrom holds anything
    // real.
    if (!stream.curveMade || !sameCurveLevels(c, stream.curveMadeFrom)) {
        fillTargetCurve(c, stream.targetCurve.data(), static_cast<int32_t>(stream.targetCurve.size()));
        stream.curveMadeFrom = c;
        stream.curveMade = true;
    }
    // The result points into targetCurve, so it must not be kept across a prepareStream call that
    // resizes the vector.
    return {stream.targetCurve.data(), c.minBrightness, c.maxBrightness, int32_t{1} << (depth - minimumDepth)};
}

void prepareStream(StreamState& stream, const PixelFormatInfo& format) {
    // Only the address is kept, so the format must outlive the stream's use of it.
    stream.format = &format;
    stream.pass = format.depth == minimumDepth ? eightBitPass : deepPass;
    // One entry for each possible sample value: 1024 at 10 bits, for levels 0..1023.
    const size_t entries = format.depth == minimumDepth ? 0 : size_t{1} << format.depth;
    if (stream.targetCurve.size() != entries) {
        stream.targetCurve.assign(entries, 0);
        stream.toneTable.assign(entries, 0);
        stream.chromaTable.assign(entries, 0);
        // The curve now holds zeros, yet curveMadeFrom may still match the settings; without this
        // reset streamLevels would hand out the zeros.
        stream.curveMade = false;
    }
}

void startStream(FilterInstance& inst, StreamState& stream, const PixelFormatInfo& format) {
    startInstance(inst);
    prepareStream(stream, format);
    // State kept at another depth would be misread: a level of 64 from 10 bits corresponds to 16
    // at 8 bits. The test must come before adaptedDepth is overwritten.
    if (stream.adaptedDepth != format.depth) restartSmoothing(inst);
    stream.adaptedDepth = format.depth;
}

int processStreamFrame(FilterInstance& inst, StreamState& stream, const FrameView& source,
                       const FrameView& destination) {
    stream.pass(inst, stream, source, destination);
    return 0;
}

}  // namespace lumaglide
