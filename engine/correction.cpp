// Correction and output.
//
// Each frame pass reads as the steps of the algorithm: measure the frame,
// record its source level for the graph, decide the mapping (the frame's own
// gain, the scene difference, then smoothing or a jump), write the frame
// through the tables or copy it, and store the adaptation state for the next
// frame. The two formats share everything but the planes they write.
#include "engine/correction.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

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

struct PassSize {
    int32_t width, height;        // luma or pixel size
    int32_t chromaWidth, chromaHeight;  // the chroma planes as allocated, rounded up
};

PassSize passSize(const FrameView& destination) {
    const int32_t w = std::max(destination.width, 0);
    const int32_t h = std::max(destination.height, 0);
    return {w, h, w - w / 2, h - h / 2};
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
    void (*mapped)(const FrameView& source, const FrameView& destination, const PassSize& size,
                   const FrameMapping& m, const FilterInstance& inst);
    void (*passedThrough)(const FrameView& source, const FrameView& destination, const PassSize& size);
};

void mapXrgb(const FrameView& source, const FrameView& destination, const PassSize& size, const FrameMapping& m,
             const FilterInstance& inst) {
    ToneTable tone;
    buildToneTable(m.blackLevel, m.gain, inst.minBrightness, inst.maxBrightness, tone);
    kernels::activeKernels().mapXrgb(source.plane[0], destination.plane[0], size.width, size.height, tone.map);
}

void copyXrgb(const FrameView& source, const FrameView& destination, const PassSize& size) {
    kernels::activeKernels().copyRows(source.plane[0], destination.plane[0], int64_t{size.width} * 4, size.height);
}

// The chroma planes are written whole, as the host allocates them (rounded
// up), although only the (height / 2) x (width / 2) samples are measured.
void mapPlanar(const FrameView& source, const FrameView& destination, const PassSize& size, const FrameMapping& m,
               const FilterInstance& inst) {
    ToneTable tone;
    ChromaTable chroma;
    buildToneTable(m.blackLevel, m.gain, inst.minBrightness, inst.maxBrightness, tone);
    buildChromaTable(m.gain, chroma);
    const kernels::KernelSet& k = kernels::activeKernels();
    k.mapPlane(source.plane[0], destination.plane[0], size.width, size.height, tone.map);
    for (int p : {1, 2})
        k.mapPlane(source.plane[p], destination.plane[p], size.chromaWidth, size.chromaHeight, chroma.map);
}

void copyPlanar(const FrameView& source, const FrameView& destination, const PassSize& size) {
    const kernels::KernelSet& k = kernels::activeKernels();
    k.copyRows(source.plane[0], destination.plane[0], size.width, size.height);
    for (int p : {1, 2}) k.copyRows(source.plane[p], destination.plane[p], size.chromaWidth, size.chromaHeight);
}

constexpr PassWriter xrgbWriter = {mapXrgb, copyXrgb};
constexpr PassWriter planarWriter = {mapPlanar, copyPlanar};

// One frame pass: measure, record the source level, decide, write, store.
void runPass(FilterInstance& inst, const FrameView& source, const FrameView& destination, const PassWriter& writer) {
    const PassSize size = passSize(destination);
    const FrameStats stats = measureFrame(source, size.width, size.height, inst.sourceMode);
    recordSourceLevel(inst, stats.sourceLevel);
    const FrameMapping m = decideMapping(inst, stats);
    if (m.mapped)
        writer.mapped(source, destination, size, m, inst);
    else
        writer.passedThrough(source, destination, size);
    storeAdaptationState(inst, stats, m);
}

}  // namespace

void processXrgbFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination) {
    runPass(inst, source, destination, xrgbWriter);
}

void processPlanarFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination) {
    runPass(inst, source, destination, planarWriter);
}

int processFrame(FilterInstance& inst, const FrameView& source, const FrameView& destination) {
    if (source.format == FormatXrgb8888)
        processXrgbFrame(inst, source, destination);
    else
        processPlanarFrame(inst, source, destination);
    return 0;
}

}  // namespace lumaglide
