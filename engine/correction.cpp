// Correction and output.
//
// Each frame pass reads as the steps of the algorithm: measure the frame,
// record its source level for the graph, decide the mapping (the frame's own
// gain, the scene difference, then smoothing or a jump), write the frame
// through the tables or copy it, and store the adaptation state for the next
// frame. The two formats share everything but the planes they write.
#include "engine/correction.h"

#include <cmath>
#include <cstring>

#include "engine/kernels/kernels.h"
#include "engine/numeric.h"
#include "engine/statistics.h"

namespace lumaglide {
namespace {

// The frame's own mapping: no correction for fewer than two levels or for a
// frame already spanning minBrightness..target; under SourceMax the highest
// level lands on the target, otherwise the gain is also limited so that the
// span fits between the brightness limits.
void decideFrameGain(const FilterInstance& inst, const FrameStats& stats, const DecisionLevels& levels,
                     FrameMapping& m) {
    m.correctionNeeded = false;
    m.frameGain = 1.0;
    if (stats.lowLevel >= stats.highLevel) return;
    const int32_t target = levels.targetCurve[stats.sourceLevel];
    if (stats.lowLevel == levels.minBrightness && stats.highLevel == target) return;

    const double span = static_cast<double>(stats.highLevel - stats.lowLevel);
    const double toTarget = static_cast<double>(int64_t{target} - levels.minBrightness);
    if (inst.sourceMode == SourceMax) {
        m.frameGain = toTarget / span;
    } else {
        const double rangeGain =
            static_cast<double>(int64_t{levels.maxBrightness} - levels.minBrightness) / span;
        const double levelGain = stats.sourceLevel >= 1 ? toTarget / stats.sourceLevel : 1.0;
        m.frameGain = rangeGain <= levelGain ? rangeGain : levelGain;
    }
    m.correctionNeeded = true;
}

// Distance of the frame's scene histogram from the stored one, in per cent of
// the frame's total: 100 against an all-zero store, NaN or infinite for a
// frame without samples.
double sceneDifference(const SceneHistogram& frame, const FixedIntArray<sceneHistogramBins>& stored) {
    int64_t total = 0, distance = 0;
    for (int i = 0; i < sceneHistogramBins; ++i) {
        total += frame.bins[i];
        const int64_t diff = int64_t{frame.bins[i]} - stored[i];
        distance += diff < 0 ? -diff : diff;
    }
    return static_cast<double>(distance) / static_cast<double>(total) * 100.0;
}

void recordSourceLevel(FilterInstance& inst, int32_t sourceLevel) {
    if (inst.sourceLevel == sourceLevel) return;
    inst.sourceLevel = sourceLevel;
    inst.graphValid = false;
}

// The smoothed black level: y truncated toward zero, at 8 bits. Deeper, the
// level moves from `previous` by whole steps of one 8-bit level: to the
// last level previous + step * j at or below y (for y >= 0), or the first
// at or above it (y < 0). For a picture whose levels are the 8-bit ones
// times the step this is exactly step times the 8-bit result.
int32_t smoothedBlackLevel(int32_t previous, double y, int32_t step) {
    if (step == 1 || !(y > -2147483648.0 && y < 2147483647.0)) return truncateToInt32(y);
    int64_t g = int64_t{previous} + step * static_cast<int64_t>(std::floor((y - previous) / step));
    while (static_cast<double>(g) > y) g -= step;  // the division rounds: settle on the grid's floor of y
    while (static_cast<double>(g + step) <= y) g += step;
    if (y < 0.0 && static_cast<double>(g) < y) g += step;
    return saturateToInt32(g);
}

// What one pass writes: its format and the extent of each plane.
struct PassLayout {
    const PixelFormatInfo& format;
    PlaneExtent written[3];
};

PassLayout passLayout(const PixelFormatInfo& format, const FrameView& destination) {
    PassLayout layout{format, {}};
    for (int p = 0; p < format.planes; ++p)
        layout.written[p] = writtenExtent(format, p, destination.width, destination.height);
    return layout;
}

}  // namespace

void storeAdaptationState(FilterInstance& inst, const FrameStats& stats, const FrameMapping& m) {
    std::memcpy(inst.prevSceneHistogram.values, stats.sceneHistogram.bins,
                sizeof stats.sceneHistogram.bins);
    inst.blackLevel = m.blackLevel;
    inst.gain = m.gain;
}

DecisionLevels recordLevels(const FilterInstance& inst) {
    return {inst.targetCurve.values, inst.minBrightness, inst.maxBrightness, 1};
}

FrameMapping decideMapping(const FilterInstance& inst, const FrameStats& stats) {
    return decideMapping(inst, stats, recordLevels(inst));
}

FrameMapping decideMapping(const FilterInstance& inst, const FrameStats& stats, const DecisionLevels& levels) {
    FrameMapping m;
    decideFrameGain(inst, stats, levels, m);
    m.sceneDifference = sceneDifference(stats.sceneHistogram, inst.prevSceneHistogram);
    // Written so that NaN (a frame without samples) is a scene change too.
    m.sceneChange = !(static_cast<double>(inst.sceneChangeThreshold) > m.sceneDifference);
    if (m.sceneChange) {
        m.blackLevel = stats.lowLevel;
        m.gain = m.frameGain;
        m.mapped = m.correctionNeeded;
    } else {
        const double u = inst.dynamicity / 100.0;
        const double w = 1.0 - u;
        m.gain = w * inst.gain + u * m.frameGain;
        m.blackLevel = smoothedBlackLevel(inst.blackLevel,
                                          static_cast<double>(inst.blackLevel) * w +
                                              static_cast<double>(stats.lowLevel) * u,
                                          levels.step);
        m.mapped = true;
    }
    return m;
}

namespace {

// The tables of every depth: entries 0..maxLevel.
template <class Entry>
void fillToneTable(int32_t blackLevel, double gain, int32_t minBrightness, int32_t maxBrightness, int32_t maxLevel,
                   Entry* table) {
    for (int32_t x = 0; x <= maxLevel; ++x) {
        const double v = static_cast<double>(int64_t{x} - blackLevel) * gain +
                         static_cast<double>(minBrightness) + 0.5;
        int32_t n = truncateToInt32(v);
        if (n < minBrightness)
            n = minBrightness;
        else if (n > maxBrightness)
            n = maxBrightness;
        table[x] = static_cast<Entry>(clampInt(n, 0, maxLevel));
    }
}

template <class Entry>
void fillChromaTable(double gain, int32_t maxLevel, Entry* table) {
    const int32_t mid = (maxLevel + 1) / 2;
    for (int32_t x = 0; x <= maxLevel; ++x) {
        const double v = static_cast<double>(x - mid) * gain + static_cast<double>(mid);
        table[x] = static_cast<Entry>(clampInt(truncateToInt32(v), 0, maxLevel));
    }
}

}  // namespace

void buildToneTable(int32_t blackLevel, double gain, int32_t minBrightness, int32_t maxBrightness,
                    ToneTable& table) {
    fillToneTable(blackLevel, gain, minBrightness, maxBrightness, 255, table.map);
}

void buildChromaTable(double gain, ChromaTable& table) { fillChromaTable(gain, 255, table.map); }

void buildToneTable16(int32_t blackLevel, double gain, int32_t minBrightness, int32_t maxBrightness, int32_t depth,
                      uint16_t* table) {
    fillToneTable(blackLevel, gain, minBrightness, maxBrightness, (int32_t{1} << depth) - 1, table);
}

void buildChromaTable16(double gain, int32_t depth, uint16_t* table) {
    fillChromaTable(gain, (int32_t{1} << depth) - 1, table);
}

namespace {

// What a format's pass writes: the frame through the tables, or a copy.
struct PassWriter {
    void (*mapped)(const FrameView& source, const FrameView& destination, const PassLayout& layout,
                   const FrameMapping& m, const FilterInstance& inst);
    void (*passedThrough)(const FrameView& source, const FrameView& destination, const PassLayout& layout);
};

// B, G and R through the tone table, the fourth byte copied, wherever the
// format puts them.
void mapPixels(const FrameView& source, const FrameView& destination, const PassLayout& layout,
               const FrameMapping& m, const FilterInstance& inst) {
    ToneTable tone;
    buildToneTable(m.blackLevel, m.gain, inst.minBrightness, inst.maxBrightness, tone);
    const kernels::KernelSet& k = kernels::activeKernels();
    const kernels::MapXrgbKernel map = layout.format.order.keptByte == 0 ? k.layouts.mapXrgbUnusedFirst : k.mapXrgb;
    const PlaneExtent& e = layout.written[0];
    const kernels::RowsUpward r = kernels::upward(source.plane[0], destination.plane[0], e.rows);
    map(r.source, r.destination, e.rowBytes / 4, e.rows, tone.map);
}

// Both tables of a YUV frame's mapping.
struct YuvTables {
    ToneTable tone;
    ChromaTable chroma;

    YuvTables(const FrameMapping& m, const FilterInstance& inst) {
        buildToneTable(m.blackLevel, m.gain, inst.minBrightness, inst.maxBrightness, tone);
        buildChromaTable(m.gain, chroma);
    }
};

// Y through the tone table, every chroma plane through the chroma table:
// the planar formats' U and V planes, or one plane of chroma pairs. The
// chroma planes are written whole, although only the samples of whole 2x2
// blocks are measured.
void mapPlanar(const FrameView& source, const FrameView& destination, const PassLayout& layout,
               const FrameMapping& m, const FilterInstance& inst) {
    const YuvTables t(m, inst);
    const kernels::KernelSet& k = kernels::activeKernels();
    const PlaneExtent* e = layout.written;
    for (int p = 0; p < layout.format.planes; ++p) {
        const kernels::RowsUpward r = kernels::upward(source.plane[p], destination.plane[p], e[p].rows);
        k.mapPlane(r.source, r.destination, e[p].rowBytes, e[p].rows, p == 0 ? t.tone.map : t.chroma.map);
    }
}

// Packed 4:2:2: each pair of bytes, luma and chroma in the format's order,
// through the tone and the chroma table.
void mapPacked(const FrameView& source, const FrameView& destination, const PassLayout& layout,
               const FrameMapping& m, const FilterInstance& inst) {
    const YuvTables t(m, inst);
    const bool lumaFirst = layout.format.order.lumaByte == 0;
    const PlaneExtent& e = layout.written[0];
    const kernels::RowsUpward r = kernels::upward(source.plane[0], destination.plane[0], e.rows);
    kernels::activeKernels().layouts.mapPairs(r.source, r.destination, e.rowBytes / 2, e.rows,
                                              lumaFirst ? t.tone.map : t.chroma.map,
                                              lumaFirst ? t.chroma.map : t.tone.map);
}

void copyPlanes(const FrameView& source, const FrameView& destination, const PassLayout& layout) {
    const kernels::KernelSet& k = kernels::activeKernels();
    for (int p = 0; p < layout.format.planes; ++p) {
        const PlaneExtent& e = layout.written[p];
        const kernels::RowsUpward r = kernels::upward(source.plane[p], destination.plane[p], e.rows);
        k.copyRows(r.source, r.destination, e.rowBytes, e.rows);
    }
}

// The writer of each Layout, in its order.
constexpr PassWriter writers[] = {
    {mapPlanar, copyPlanes},  // Planar
    {mapPixels, copyPlanes},  // Pixels
    {mapPlanar, copyPlanes},  // ChromaPairs: the plane of pairs through the chroma table as one plane
    {mapPacked, copyPlanes},  // Packed422
};
static_assert(sizeof writers / sizeof writers[0] == static_cast<int>(Layout::Packed422) + 1, "a writer per layout");

// One frame pass: measure, record the source level, decide, write, store.
void runPass(FilterInstance& inst, const FrameView& source, const FrameView& destination,
             const PixelFormatInfo& format) {
    const PassWriter& writer = writers[static_cast<int>(format.layout)];
    const PassLayout layout = passLayout(format, destination);
    const FrameStats stats =
        measureFormatFrame(source, format, destination.width, destination.height, inst.sourceMode);
    recordSourceLevel(inst, stats.sourceLevel);
    const FrameMapping m = decideMapping(inst, stats);
    if (m.mapped)
        writer.mapped(source, destination, layout, m, inst);
    else
        writer.passedThrough(source, destination, layout);
    storeAdaptationState(inst, stats, m);
}

}  // namespace

void processXrgbFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination) {
    runPass(inst, source, destination, passFormat(FormatXrgb8888));
}

void processPlanarFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination) {
    runPass(inst, source, destination, passFormat(FormatYuv420));
}

void processFormatFrame(FilterInstance& inst, const PixelFormatInfo& format, const FrameView& source,
                        const FrameView& destination) {
    runPass(inst, source, destination, format);
}

int processFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination) {
    if (passFormat(source.format).code == FormatXrgb8888)
        processXrgbFrame(inst, source, destination);
    else
        processPlanarFrame(inst, source, destination);
    return 0;
}

}  // namespace lumaglide
