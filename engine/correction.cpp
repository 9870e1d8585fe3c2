// Correction and output.
//
// Each frame pass reads as the steps of the algorithm: measure the frame,
// record its source level for the graph, decide the mapping (the frame's own
// gain, the scene difference, then smoothing or a jump), write the frame
// through the tables or copy it, and store the adaptation state for the next
// frame. The two formats share everything but the planes they write.
#include "engine/correction.h"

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
void decideFrameGain(const FilterInstance& inst, const FrameStats& stats, FrameMapping& m) {
    m.correctionNeeded = false;
    m.frameGain = 1.0;
    if (stats.lowLevel >= stats.highLevel) return;
    const int32_t target = inst.targetCurve[stats.sourceLevel];
    if (stats.lowLevel == inst.minBrightness && stats.highLevel == target) return;

    const double span = static_cast<double>(stats.highLevel - stats.lowLevel);
    const double toTarget = static_cast<double>(int64_t{target} - inst.minBrightness);
    if (inst.sourceMode == SourceMax) {
        m.frameGain = toTarget / span;
    } else {
        const double rangeGain =
            static_cast<double>(int64_t{inst.maxBrightness} - inst.minBrightness) / span;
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

void storeAdaptationState(FilterInstance& inst, const FrameStats& stats, const FrameMapping& m) {
    std::memcpy(inst.prevSceneHistogram.values, stats.sceneHistogram.bins,
                sizeof stats.sceneHistogram.bins);
    inst.blackLevel = m.blackLevel;
    inst.gain = m.gain;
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

FrameMapping decideMapping(const FilterInstance& inst, const FrameStats& stats) {
    FrameMapping m;
    decideFrameGain(inst, stats, m);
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
        m.blackLevel = truncateToInt32(static_cast<double>(inst.blackLevel) * w +
                                       static_cast<double>(stats.lowLevel) * u);
        m.mapped = true;
    }
    return m;
}

void buildToneTable(int32_t blackLevel, double gain, int32_t minBrightness, int32_t maxBrightness,
                    ToneTable& table) {
    for (int x = 0; x < 256; ++x) {
        const double v = static_cast<double>(int64_t{x} - blackLevel) * gain +
                         static_cast<double>(minBrightness) + 0.5;
        int32_t n = truncateToInt32(v);
        if (n < minBrightness)
            n = minBrightness;
        else if (n > maxBrightness)
            n = maxBrightness;
        table.map[x] = static_cast<uint8_t>(clampInt(n, 0, 255));
    }
}

void buildChromaTable(double gain, ChromaTable& table) {
    for (int x = 0; x < 256; ++x) {
        const double v = static_cast<double>(x - 128) * gain + 128.0;
        table.map[x] = static_cast<uint8_t>(clampInt(truncateToInt32(v), 0, 255));
    }
}

namespace {

// What a format's pass writes: the frame through the tables, or a copy.
struct PassWriter {
    void (*mapped)(const FrameView& source, const FrameView& destination, const PassLayout& layout,
                   const FrameMapping& m, const FilterInstance& inst);
    void (*passedThrough)(const FrameView& source, const FrameView& destination, const PassLayout& layout);
};

void mapXrgb(const FrameView& source, const FrameView& destination, const PassLayout& layout, const FrameMapping& m,
             const FilterInstance& inst) {
    ToneTable tone;
    buildToneTable(m.blackLevel, m.gain, inst.minBrightness, inst.maxBrightness, tone);
    const PlaneExtent& e = layout.written[0];
    const kernels::RowsUpward r = kernels::upward(source.plane[0], destination.plane[0], e.rows);
    kernels::activeKernels().mapXrgb(r.source, r.destination, e.rowBytes / 4, e.rows, tone.map);
}

void copyXrgb(const FrameView& source, const FrameView& destination, const PassLayout& layout) {
    const PlaneExtent& e = layout.written[0];
    const kernels::RowsUpward r = kernels::upward(source.plane[0], destination.plane[0], e.rows);
    kernels::activeKernels().copyRows(r.source, r.destination, e.rowBytes, e.rows);
}

// The chroma planes are written whole, although only the samples of whole
// 2x2 blocks are measured.
void mapPlanar(const FrameView& source, const FrameView& destination, const PassLayout& layout,
               const FrameMapping& m, const FilterInstance& inst) {
    ToneTable tone;
    ChromaTable chroma;
    buildToneTable(m.blackLevel, m.gain, inst.minBrightness, inst.maxBrightness, tone);
    buildChromaTable(m.gain, chroma);
    const kernels::KernelSet& k = kernels::activeKernels();
    const PlaneExtent* e = layout.written;
    for (int p = 0; p < 3; ++p) {
        const kernels::RowsUpward r = kernels::upward(source.plane[p], destination.plane[p], e[p].rows);
        k.mapPlane(r.source, r.destination, e[p].rowBytes, e[p].rows, p == 0 ? tone.map : chroma.map);
    }
}

void copyPlanar(const FrameView& source, const FrameView& destination, const PassLayout& layout) {
    const kernels::KernelSet& k = kernels::activeKernels();
    for (int p = 0; p < 3; ++p) {
        const PlaneExtent& e = layout.written[p];
        const kernels::RowsUpward r = kernels::upward(source.plane[p], destination.plane[p], e.rows);
        k.copyRows(r.source, r.destination, e.rowBytes, e.rows);
    }
}

constexpr PassWriter xrgbWriter = {mapXrgb, copyXrgb};
constexpr PassWriter planarWriter = {mapPlanar, copyPlanar};

// One frame pass: measure, record the source level, decide, write, store.
void runPass(FilterInstance& inst, const FrameView& source, const FrameView& destination,
             const PixelFormatInfo& format, const PassWriter& writer) {
    const PassLayout layout = passLayout(format, destination);
    const FrameStats stats = measureFrame(source, destination.width, destination.height, inst.sourceMode);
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
    runPass(inst, source, destination, passFormat(FormatXrgb8888), xrgbWriter);
}

void processPlanarFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination) {
    runPass(inst, source, destination, passFormat(FormatYuv420), planarWriter);
}

int processFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination) {
    if (passFormat(source.format).code == FormatXrgb8888)
        processXrgbFrame(inst, source, destination);
    else
        processPlanarFrame(inst, source, destination);
    return 0;
}

}  // namespace lumaglide
