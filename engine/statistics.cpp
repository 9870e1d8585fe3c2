// Frame statistics.
//
// The counting kernels tally each plane: the scene bins of its channels, its
// lowest and highest level and, as far as the source statistic needs them,
// the level sum or the count of every level. They count in 32 bits, so a plane
// is counted in blocks of rows of at most countLimit samples, and the blocks
// are added up in 64 bits: no frame the host can deliver (up to 65536 x 65536
// samples a plane) overflows a count. The scene bins saturate where FrameStats
// stores them in 32 bits, and the source level, computed from the 64-bit
// totals, stays within 0..255.
#include "engine/statistics.h"

#include <cstring>

#include "engine/kernels/kernels.h"
#include "engine/numeric.h"

namespace lumaglide {
namespace {

using kernels::LevelTally;

// A whole frame's counts, in 64 bits.
struct FrameTotals {
    int64_t sceneBins[sceneHistogramBins];  // as in SceneHistogram, before saturation
    int64_t levels[256];                    // per level of the source histogram (median)
    int64_t levelSum;                       // sum over the source histogram (average)
    int32_t low, high;                      // lowest and highest level; 256 and -1 for none
};

LevelTally tallyFor(int32_t sourceMode) {
    switch (sourceMode) {
        case SourceAverage: return kernels::TallySum;
        case SourceMedian: return kernels::TallyHistogram;
        default: return kernels::TallyNone;
    }
}

// Rows per counting call, so that a call counts at most countLimit samples.
int32_t rowsPerCall(int32_t width) {
    const uint64_t rows = kernels::countLimit / static_cast<uint64_t>(width > 0 ? width : 1);
    return rows > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(rows);
}

FramePlane rowsFrom(const FramePlane& plane, int32_t first) { return {plane.row(first), plane.pitch}; }

void addRange(FrameTotals& totals, int32_t low, int32_t high) {
    if (low < totals.low) totals.low = low;
    if (high > totals.high) totals.high = high;
}

// Counts a width x height plane into scene block `block`; the levels go into
// the totals' range and source figures when `levels` is set.
void countPlane(const FramePlane& plane, int32_t width, int32_t height, int block, bool levels, LevelTally need,
                FrameTotals& totals) {
    const kernels::KernelSet& k = kernels::activeKernels();
    const int32_t step = rowsPerCall(width);
    for (int32_t first = 0; first < height; first += step) {
        const int32_t rows = height - first < step ? height - first : step;
        kernels::PlaneTally tally;
        k.countPlane(kernels::upward(rowsFrom(plane, first), rows), width, rows,
                     levels ? need : kernels::TallyNone, tally);
        for (int b = 0; b < 32; ++b) totals.sceneBins[block * 32 + b] += tally.sceneBins[b];
        if (!levels || width <= 0) continue;
        addRange(totals, tally.low, tally.high);
        totals.levelSum += static_cast<int64_t>(tally.levelSum);
        if (need == kernels::TallyHistogram)
            for (int i = 0; i < 256; ++i) totals.levels[i] += tally.levels[i];
    }
}

// XRGB: low and high over B, G and R, the source figures from each pixel's brightest channel.
void countXrgb(const FramePlane& plane, int32_t width, int32_t height, LevelTally need, FrameTotals& totals) {
    const kernels::KernelSet& k = kernels::activeKernels();
    const int32_t step = rowsPerCall(width);
    for (int32_t first = 0; first < height; first += step) {
        const int32_t rows = height - first < step ? height - first : step;
        kernels::XrgbTally tally;
        k.countXrgb(kernels::upward(rowsFrom(plane, first), rows), width, rows, need, tally);
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < 32; ++b) totals.sceneBins[c * 32 + b] += tally.sceneBins[c][b];
        addRange(totals, tally.low, tally.high);
        totals.levelSum += static_cast<int64_t>(tally.brightestSum);
        if (need == kernels::TallyHistogram)
            for (int i = 0; i < 256; ++i) totals.levels[i] += tally.brightestLevels[i];
    }
}

// Floor of the mean level.
int32_t averageLevel(const FrameTotals& totals, int64_t pixels) {
    return static_cast<int32_t>(totals.levelSum / pixels);
}

// The first level at which the running count reaches half the pixels
// (the lower middle sample for an even count).
int32_t medianLevel(const FrameTotals& totals, int64_t pixels) {
    const int64_t half = pixels / 2;
    int64_t running = 0;
    for (int i = 0; i < 256; ++i) {
        running += totals.levels[i];
        if (running >= half) return i;
    }
    return 255;
}

int32_t sourceStatistic(int32_t sourceMode, const FrameTotals& totals, int64_t pixels) {
    if (pixels <= 0) return 0;
    switch (sourceMode) {
        case SourceMax: return totals.high;
        case SourceAverage: return averageLevel(totals, pixels);
        case SourceMedian: return medianLevel(totals, pixels);
        default: return 0;
    }
}

}  // namespace

FrameStats measureFrame(const FrameView& source, int32_t width, int32_t height, int32_t sourceMode) {
    const bool hasSamples = width > 0 && height > 0;
    const int64_t pixels = hasSamples ? int64_t{width} * height : 0;
    if (!hasSamples) width = height = 0;

    FrameTotals totals;
    std::memset(&totals, 0, sizeof totals);
    totals.low = 256;
    totals.high = -1;
    const LevelTally need = tallyFor(sourceMode);
    const PixelFormatInfo& format = passFormat(source.format);
    if (format.code == FormatXrgb8888) {
        countXrgb(source.plane[0], width, height, need, totals);
    } else {
        countPlane(source.plane[0], width, height, 0, true, need, totals);
        const PlaneExtent chroma = measuredExtent(format, 1, width, height);
        countPlane(source.plane[1], chroma.rowBytes, chroma.rows, 1, false, need, totals);
        countPlane(source.plane[2], chroma.rowBytes, chroma.rows, 2, false, need, totals);
    }

    FrameStats stats;
    for (int i = 0; i < sceneHistogramBins; ++i) stats.sceneHistogram.bins[i] = saturateToInt32(totals.sceneBins[i]);
    stats.lowLevel = totals.low;
    stats.highLevel = totals.high;
    stats.sourceLevel = sourceStatistic(sourceMode, totals, pixels);
    stats.pixelCount = saturateToInt32(pixels);
    return stats;
}

}  // namespace lumaglide
