// Frame statistics.
//
// The counting kernels tally each plane: the scene bins of its channels, its
// lowest and highest level and, as far as the source statistic needs them,
// the level sum or the bins of the source levels, eight levels to a bin. The
// median is then found in two steps: the bins tell which bin holds it, and a
// second count of the source plane gives the eight levels of that bin. They
// count in 32 bits, so a plane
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
    int64_t brightestBins[32];              // XRGB: per eight levels of the brightest channel (median)
    int64_t levelSum;                       // sum over the source histogram (average)
    int32_t low, high;                      // lowest and highest level; 256 and -1 for none
};

LevelTally tallyFor(int32_t sourceMode) {
    switch (sourceMode) {
        case SourceAverage: return kernels::TallySum;
        case SourceMedian: return kernels::TallyBins;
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
        for (int b = 0; b < 32; ++b) totals.brightestBins[b] += tally.brightestBins[b];
    }
}

// The plane that the source statistic measures: the luma plane, or the XRGB pixels.
struct SourcePlane {
    FramePlane plane;
    int32_t width, height;
    bool xrgb;
};

// Per level first .. first + levelWindow - 1 of the source histogram, the
// samples of the whole plane, counted in blocks of rows as above.
void countWindow(const SourcePlane& source, int32_t first, int64_t (&levels)[kernels::levelWindow]) {
    const kernels::KernelSet& k = kernels::activeKernels();
    const kernels::CountPlaneLevelsKernel count = source.xrgb ? k.countXrgbLevels : k.countPlaneLevels;
    const int32_t step = rowsPerCall(source.width);
    for (int32_t top = 0; top < source.height; top += step) {
        const int32_t rows = source.height - top < step ? source.height - top : step;
        uint32_t counts[kernels::levelWindow];
        count(kernels::upward(rowsFrom(source.plane, top), rows), source.width, rows, first, counts);
        for (int i = 0; i < kernels::levelWindow; ++i) levels[i] += counts[i];
    }
}

// Floor of the mean level.
int32_t averageLevel(const FrameTotals& totals, int64_t pixels) {
    return static_cast<int32_t>(totals.levelSum / pixels);
}

// The first level at which the running count reaches half the pixels
// (the lower middle sample for an even count): the bins of the source levels
// give the bin that holds it and the count below that bin, and the window of
// that bin's eight levels gives the level.
int32_t medianLevel(const SourcePlane& source, const int64_t* bins, int64_t pixels) {
    static_assert(kernels::levelWindow == 8, "a window is one bin");
    const int64_t half = pixels / 2;
    int64_t running = 0;
    int32_t bin = 0;
    while (bin < 31 && running + bins[bin] < half) running += bins[bin++];
    int64_t levels[kernels::levelWindow] = {};
    countWindow(source, 8 * bin, levels);
    for (int32_t i = 0; i < kernels::levelWindow - 1; ++i) {
        running += levels[i];
        if (running >= half) return 8 * bin + i;
    }
    return 8 * bin + 7;  // the bin's levels add up to its count
}

int32_t sourceStatistic(int32_t sourceMode, const FrameTotals& totals, int64_t pixels, const SourcePlane& source) {
    if (pixels <= 0) return 0;
    switch (sourceMode) {
        case SourceMax: return totals.high;
        case SourceAverage: return averageLevel(totals, pixels);
        case SourceMedian: return medianLevel(source, source.xrgb ? totals.brightestBins : totals.sceneBins, pixels);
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
    const SourcePlane sourcePlane = {source.plane[0], width, height, format.code == FormatXrgb8888};
    stats.sourceLevel = sourceStatistic(sourceMode, totals, pixels, sourcePlane);
    stats.pixelCount = saturateToInt32(pixels);
    return stats;
}

}  // namespace lumaglide
