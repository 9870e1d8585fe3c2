// Frame statistics.
//
// The counting kernels tally each plane: the scene bins of its channels, its
// lowest and highest level and, as far as the source statistic needs them,
// the level sum or the bins of the source levels, 32 bins of the depth's
// levels. The median is then found in steps: the bins tell which bin holds
// it, and a count of that bin's levels in the source plane gives the level
// (8-bit samples: the bin's eight levels; 16-bit samples: 32 bins over the
// bin's levels, each step's bins 32 times narrower, until they are one level
// wide: two steps at 10 bits, three at 12, four at 16). They count in 32
// bits, so a plane
// is counted in blocks of rows of at most countLimit samples, and the blocks
// are added up in 64 bits: no frame the host can deliver (up to 65536 x 65536
// samples a plane) overflows a count. The scene bins saturate where FrameStats
// stores them in 32 bits, and the source level, computed from the 64-bit
// totals, stays within the levels of the frame's depth.
//
// Planes of more chroma samples than 4:2:0 has (4:2:2, 4:4:4) count every
// chroma sample of whole 2x2 blocks of pixels, and each chroma scene bin
// then holds its count over the samples a block has, rounded: a block's
// chroma weighs as one sample, as in 4:2:0, so that the scene changes of a
// frame do not depend on its chroma's resolution.
//
// The other layouts are measured as the planar or XRGB frame of the same
// samples: a plane of chroma pairs as 4:2:0's two chroma planes, packed
// 4:2:2 as planar 4:2:2 (its luma as a plane, the chroma of whole 2x2
// blocks weighed as 4:2:2's), the byte orders of XRGB with each colour in
// its block of the scene histogram.
#include "engine/statistics.h"

#include <cstring>

#include "engine/formats.h"
#include "engine/kernels/kernels.h"
#include "engine/numeric.h"

namespace lumaglide {
namespace {

using kernels::LevelTally;

// A whole frame's counts, in 64 bits.
struct FrameTotals {
    int64_t sceneBins[sceneHistogramBins];  // as in SceneHistogram, before saturation
    int64_t brightestBins[32];              // XRGB: per eight levels of the brightest channel (median)
    int32_t levelEntries;                   // the levels of the depth
    int64_t levelSum;                       // sum over the source histogram (average)
    int32_t low, high;                      // lowest and highest level; levelEntries and -1 for none
    int32_t step;                           // one 8-bit level in levels of the depth
};

// Totals with nothing counted yet, of `entries` levels.
FrameTotals emptyTotals(int32_t entries) {
    FrameTotals totals;
    std::memset(totals.sceneBins, 0, sizeof totals.sceneBins);
    std::memset(totals.brightestBins, 0, sizeof totals.brightestBins);
    totals.levelEntries = entries;
    totals.levelSum = 0;
    totals.low = entries;
    totals.high = -1;
    totals.step = entries / 256;
    return totals;
}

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

// The same for a plane of 16-bit samples.
void countPlane16(const FramePlane& plane, int32_t width, int32_t height, kernels::SampleBits bits, int block,
                  bool levels, LevelTally need, FrameTotals& totals) {
    const kernels::KernelSet& k = kernels::activeKernels();
    const int32_t step = rowsPerCall(width);
    const LevelTally asked = levels ? need : kernels::TallyNone;
    for (int32_t first = 0; first < height; first += step) {
        const int32_t rows = height - first < step ? height - first : step;
        kernels::PlaneTally16 tally;
        k.countPlane16(kernels::upward(rowsFrom(plane, first), rows), width, rows, bits, asked, tally);
        for (int b = 0; b < 32; ++b) totals.sceneBins[block * 32 + b] += tally.sceneBins[b];
        if (!levels || width <= 0) continue;
        addRange(totals, tally.low, tally.high);
        totals.levelSum += static_cast<int64_t>(tally.levelSum);
    }
}

// A chroma block of the scene histogram, weighed as one sample per 2x2
// block of pixels: each bin over `perBlock`, rounded half up.
void weighChroma(FrameTotals& totals, int block, int32_t perBlock) {
    if (perBlock == 1) return;
    for (int b = 0; b < 32; ++b) {
        int64_t& bin = totals.sceneBins[block * 32 + b];
        bin = (bin + perBlock / 2) / perBlock;
    }
}

// Pixels (XRGB and its byte orders): low and high over the three colours,
// the source figures from each pixel's brightest one; each colour's bins in
// its block, B, G, R, whatever its byte.
void countPixels(const FramePlane& plane, const PixelFormatInfo& format, int32_t width, int32_t height,
                 LevelTally need, FrameTotals& totals) {
    const kernels::KernelSet& k = kernels::activeKernels();
    const kernels::CountXrgbKernel count = format.order.keptByte == 0 ? k.layouts.countXrgbUnusedFirst : k.countXrgb;
    const int32_t step = rowsPerCall(width);
    for (int32_t first = 0; first < height; first += step) {
        const int32_t rows = height - first < step ? height - first : step;
        kernels::XrgbTally tally;
        count(kernels::upward(rowsFrom(plane, first), rows), width, rows, need, tally);
        for (int c = 0; c < 3; ++c) {
            const int block = format.order.redFirst ? 2 - c : c;
            for (int b = 0; b < 32; ++b) totals.sceneBins[block * 32 + b] += tally.sceneBins[c][b];
        }
        addRange(totals, tally.low, tally.high);
        totals.levelSum += static_cast<int64_t>(tally.brightestSum);
        for (int b = 0; b < 32; ++b) totals.brightestBins[b] += tally.brightestBins[b];
    }
}

// The samples that the source statistic measures: the luma of a YUV frame
// (a plane, or packed 4:2:2's luma bytes), or the pixels of an XRGB one, as
// the frame's format lays them out.
struct SourcePlane {
    FramePlane plane;
    int32_t width, height;
    const PixelFormatInfo& format;

    kernels::SampleBits bits() const { return {format.depth, format.shift}; }
};

// Per level first .. first + levelWindow - 1 of the source histogram, the
// samples of the whole plane, counted in blocks of rows as above.
void countWindow(const SourcePlane& source, int32_t first, int64_t (&levels)[kernels::levelWindow]) {
    const kernels::KernelSet& k = kernels::activeKernels();
    const PixelFormatInfo& f = source.format;
    const kernels::CountPlaneLevelsKernel count =
        f.layout != Layout::Pixels ? k.countPlaneLevels
        : f.order.keptByte == 0    ? k.layouts.countXrgbLevelsUnusedFirst
                                   : k.countXrgbLevels;
    const int32_t step = rowsPerCall(source.width);
    for (int32_t top = 0; top < source.height; top += step) {
        const int32_t rows = source.height - top < step ? source.height - top : step;
        const FramePlane part = kernels::upward(rowsFrom(source.plane, top), rows);
        uint32_t counts[kernels::levelWindow];
        if (f.layout == Layout::Packed422)
            k.layouts.countPackedLevels(part, source.width, rows, f.order.lumaByte, first, counts);
        else
            count(part, source.width, rows, first, counts);
        for (int i = 0; i < kernels::levelWindow; ++i) levels[i] += counts[i];
    }
}

// Of 16-bit samples, per 2^shift levels from `first`: the 32 bins of one
// step of the median, counted in blocks of rows as above.
void countWindow16(const SourcePlane& source, int32_t first, int32_t shift, int64_t (&bins)[32]) {
    const kernels::KernelSet& k = kernels::activeKernels();
    const int32_t step = rowsPerCall(source.width);
    for (int32_t top = 0; top < source.height; top += step) {
        const int32_t rows = source.height - top < step ? source.height - top : step;
        uint32_t counts[32];
        k.countPlane16Levels(kernels::upward(rowsFrom(source.plane, top), rows), source.width, rows, source.bits(),
                             first, shift, counts);
        for (int i = 0; i < 32; ++i) bins[i] += counts[i];
    }
}

// The median of 16-bit samples within scene bin `bin`, `running` samples
// lying below it: each step splits the bin that holds it into 32, until a
// bin is one level.
int32_t medianInBin16(const SourcePlane& source, int32_t bin, int64_t running, int64_t half) {
    int32_t shift = source.format.depth - 5;
    int32_t first = bin << shift;
    while (shift > 0) {
        shift = shift > 5 ? shift - 5 : 0;
        int64_t bins[32] = {};
        countWindow16(source, first, shift, bins);
        int32_t i = 0;
        while (i < 31 && running + bins[i] < half) running += bins[i++];
        first += i << shift;
    }
    return first;
}

// Floor of the mean level, in whole 8-bit levels (steps of the depth), as
// at 8 bits: the same picture has the same average at every depth.
int32_t averageLevel(const FrameTotals& totals, int64_t pixels) {
    return static_cast<int32_t>(totals.levelSum / (pixels * totals.step) * totals.step);
}

// The first level at which the running count reaches half the pixels
// (the lower middle sample for an even count). The bins of the source
// levels give the bin that holds it and the count below that bin; with
// 8-bit samples the window of that bin's eight levels gives the level.
int32_t medianLevel(const FrameTotals& totals, const SourcePlane& source, int64_t pixels) {
    const int64_t half = pixels / 2;
    int64_t running = 0;
    const int64_t* bins = source.format.layout == Layout::Pixels ? totals.brightestBins : totals.sceneBins;
    int32_t bin = 0;
    while (bin < 31 && running + bins[bin] < half) running += bins[bin++];
    if (source.format.depth > 8) return medianInBin16(source, bin, running, half);
    static_assert(kernels::levelWindow == 8, "a window is one bin");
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
        case SourceMedian: return medianLevel(totals, source, pixels);
        default: return 0;
    }
}

// The frame's size: no samples for a width or height below 1.
struct MeasuredSize {
    int32_t width, height;
    int64_t pixels;
};

MeasuredSize measuredSize(int32_t width, int32_t height) {
    if (width > 0 && height > 0) return {width, height, int64_t{width} * height};
    return {0, 0, 0};
}

FrameStats statsOf(const FrameTotals& totals, int32_t sourceMode, int64_t pixels, const SourcePlane& source) {
    FrameStats stats;
    for (int i = 0; i < sceneHistogramBins; ++i) stats.sceneHistogram.bins[i] = saturateToInt32(totals.sceneBins[i]);
    stats.lowLevel = totals.low;
    stats.highLevel = totals.high;
    stats.sourceLevel = sourceStatistic(sourceMode, totals, pixels, source);
    stats.pixelCount = saturateToInt32(pixels);
    return stats;
}

// Counts a plane of the format's samples, bytes or 16-bit words, into scene
// block `block`; its levels go into the totals' range and source figures
// when `levels` is set.
struct PlaneCounter {
    const PixelFormatInfo& format;
    LevelTally need;
    FrameTotals& totals;

    void operator()(const FramePlane& plane, int32_t width, int32_t height, int block, bool levels) const {
        if (format.depth == minimumDepth)
            countPlane(plane, width, height, block, levels, need, totals);
        else
            countPlane16(plane, width, height, {format.depth, format.shift}, block, levels, need, totals);
    }
};

// Y, then the two chroma planes over their measured extent, in bytes or in
// 16-bit samples.
void countPlanes(const FrameView& source, const PixelFormatInfo& format, const MeasuredSize& size,
                 const PlaneCounter& count, FrameTotals& totals) {
    count(source.plane[0], size.width, size.height, 0, true);
    const PlaneExtent chroma = measuredExtent(format, 1, size.width, size.height);
    const int32_t samples = chroma.rowBytes / format.bytesPerSample;
    count(source.plane[1], samples, chroma.rows, 1, false);
    count(source.plane[2], samples, chroma.rows, 2, false);
    weighChroma(totals, 1, chromaSamplesPerBlock(format));
    weighChroma(totals, 2, chromaSamplesPerBlock(format));
}

}  // namespace

FrameStats measurePlanarFrame(const FrameView& source, const PixelFormatInfo& format, int32_t width, int32_t height,
                              int32_t sourceMode) {
    const MeasuredSize size = measuredSize(width, height);
    const LevelTally need = tallyFor(sourceMode);
    FrameTotals totals = emptyTotals(maxLevel(format) + 1);
    countPlanes(source, format, size, PlaneCounter{format, need, totals}, totals);
    return statsOf(totals, sourceMode, size.pixels, {source.plane[0], size.width, size.height, format});
}

namespace {

// ---- the layouts that interleave their samples or order their bytes otherwise

FrameStats measurePixelsFrame(const FrameView& source, const PixelFormatInfo& format, int32_t width, int32_t height,
                              int32_t sourceMode) {
    const MeasuredSize size = measuredSize(width, height);
    FrameTotals totals = emptyTotals(256);
    countPixels(source.plane[0], format, size.width, size.height, tallyFor(sourceMode), totals);
    return statsOf(totals, sourceMode, size.pixels, {source.plane[0], size.width, size.height, format});
}

// A plane of chroma pairs, `pairs` a row: each pair's first and second
// sample into the blocks of U and V as the format orders them.
void countChromaPairs(const FramePlane& plane, const PixelFormatInfo& format, int32_t pairs, int32_t height,
                      FrameTotals& totals) {
    const kernels::KernelSet& k = kernels::activeKernels();
    const int firstBlock = format.order.vFirst ? 2 : 1;
    const int32_t step = rowsPerCall(pairs);
    for (int32_t first = 0; first < height; first += step) {
        const int32_t rows = height - first < step ? height - first : step;
        const FramePlane part = kernels::upward(rowsFrom(plane, first), rows);
        kernels::PairTally tally;
        if (format.depth == minimumDepth)
            k.layouts.countPairs(part, pairs, rows, tally);
        else
            k.layouts.countPairs16(part, pairs, rows, {format.depth, format.shift}, tally);
        for (int b = 0; b < 32; ++b) {
            totals.sceneBins[firstBlock * 32 + b] += tally.sceneBins[0][b];
            totals.sceneBins[(3 - firstBlock) * 32 + b] += tally.sceneBins[1][b];
        }
    }
}

// As the planar 4:2:0 frame of the same samples: Y, and the chroma of whole
// 2x2 blocks from the plane of pairs.
FrameStats measureChromaPairsFrame(const FrameView& source, const PixelFormatInfo& format, int32_t width,
                                   int32_t height, int32_t sourceMode) {
    const MeasuredSize size = measuredSize(width, height);
    FrameTotals totals = emptyTotals(maxLevel(format) + 1);
    PlaneCounter{format, tallyFor(sourceMode), totals}(source.plane[0], size.width, size.height, 0, true);
    const PlaneExtent chroma = measuredExtent(format, 1, size.width, size.height);
    countChromaPairs(source.plane[1], format, chroma.rowBytes / (2 * format.bytesPerSample), chroma.rows, totals);
    return statsOf(totals, sourceMode, size.pixels, {source.plane[0], size.width, size.height, format});
}

// Packed 4:2:2 rows: the luma of every pixel as a plane's levels, and when
// `chroma` is set the chroma pairs of whole blocks into the blocks of U and V.
void countPackedRows(const FramePlane& plane, const PixelFormatInfo& format, int32_t width, int32_t height,
                     bool chroma, LevelTally need, FrameTotals& totals) {
    const kernels::KernelSet& k = kernels::activeKernels();
    const int firstBlock = format.order.vFirst ? 2 : 1;
    const int32_t step = rowsPerCall(width);
    for (int32_t first = 0; first < height; first += step) {
        const int32_t rows = height - first < step ? height - first : step;
        kernels::PackedTally tally;
        k.layouts.countPacked(kernels::upward(rowsFrom(plane, first), rows), width, rows, format.order.lumaByte,
                              need, tally);
        for (int b = 0; b < 32; ++b) {
            totals.sceneBins[b] += tally.luma.sceneBins[b];
            if (!chroma) continue;
            totals.sceneBins[firstBlock * 32 + b] += tally.chromaBins[0][b];
            totals.sceneBins[(3 - firstBlock) * 32 + b] += tally.chromaBins[1][b];
        }
        if (width <= 0) continue;
        addRange(totals, tally.luma.low, tally.luma.high);
        totals.levelSum += static_cast<int64_t>(tally.luma.levelSum);
    }
}

// As the planar 4:2:2 frame of the same samples: the luma of every row, the
// chroma of the rows of whole 2x2 blocks, weighed as planar 4:2:2's.
FrameStats measurePackedFrame(const FrameView& source, const PixelFormatInfo& format, int32_t width, int32_t height,
                              int32_t sourceMode) {
    const MeasuredSize size = measuredSize(width, height);
    const LevelTally need = tallyFor(sourceMode);
    FrameTotals totals = emptyTotals(256);
    const int32_t chromaRows = measuredExtent(format, 1, size.width, size.height).rows;
    countPackedRows(source.plane[0], format, size.width, chromaRows, true, need, totals);
    if (chromaRows < size.height)
        countPackedRows(rowsFrom(source.plane[0], chromaRows), format, size.width, size.height - chromaRows, false,
                        need, totals);
    weighChroma(totals, 1, chromaSamplesPerBlock(format));
    weighChroma(totals, 2, chromaSamplesPerBlock(format));
    return statsOf(totals, sourceMode, size.pixels, {source.plane[0], size.width, size.height, format});
}

}  // namespace

FrameStats measureFormatFrame(const FrameView& source, const PixelFormatInfo& format, int32_t width, int32_t height,
                              int32_t sourceMode) {
    switch (format.layout) {
        case Layout::Pixels: return measurePixelsFrame(source, format, width, height, sourceMode);
        case Layout::ChromaPairs: return measureChromaPairsFrame(source, format, width, height, sourceMode);
        case Layout::Packed422: return measurePackedFrame(source, format, width, height, sourceMode);
        default: return measurePlanarFrame(source, format, width, height, sourceMode);
    }
}

FrameStats measureFrame(const FrameView& source, int32_t width, int32_t height, int32_t sourceMode) {
    return measureFormatFrame(source, passFormat(source.format), width, height, sourceMode);
}

}  // namespace lumaglide
