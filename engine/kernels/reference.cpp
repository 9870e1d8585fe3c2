// The reference kernels: plain loops that define what every kernel set gives.
//
// Counting puts every sample into a 256-bin histogram of its channel and
// derives all the rest from those small tables: the scene bins (and the
// brightest channel's bins) by folding eight levels to a bin, the lowest and
// highest level by scanning, the level sum by weighting, a window of levels
// by copying. Mapping looks every sample up in the table; XRGB works a
// pixel at a time as one 32-bit word with the table pre-shifted per byte.
// The same loops serve pixels whose unused byte comes first (xRGB), their
// colours one byte further on. Samples of 16 bits, whose histogram would be
// too large for the stack, are counted one at a time into the scene bins,
// the range and the sum, and into the caller's level counts when the
// statistic needs them. The helpers of the histograms are in histogram.h,
// the other layouts' reference kernels in layouts.cpp.
#include <cstring>
#include <initializer_list>

#include "engine/kernels/histogram.h"
#include "engine/kernels/kernels.h"

namespace lumaglide::kernels {
namespace {

using histogram::Histogram;
using histogram::foldIntoScene;
using histogram::rowOf;
using histogram::weightedSum;
using histogram::widenRange;
using histogram::windowOf;
using histogram::writableRowOf;

// The histogram of the rows' bytes, taken in four histograms in turn, so
// that runs of one level do not wait on their own previous increment.
void histogramOf(const FramePlane& plane, int32_t width, int32_t rows, Histogram& hist) {
    Histogram part[4] = {};
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        int32_t x = 0;
        for (; x + 4 <= width; x += 4) ++part[0][row[x]], ++part[1][row[x + 1]], ++part[2][row[x + 2]], ++part[3][row[x + 3]];
        for (; x < width; ++x) ++part[0][row[x]];
    }
    for (int i = 0; i < 256; ++i) hist[i] = part[0][i] + part[1][i] + part[2][i] + part[3][i];
}

uint8_t brightestOf(const uint8_t* p) {
    const uint8_t m = p[0] > p[1] ? p[0] : p[1];
    return m > p[2] ? m : p[2];
}

// Counts the B, G and R bytes of every pixel, at bytes `first`, `first` + 1
// and `first` + 2, and, when the source statistic needs it, each pixel's
// brightest one.
template <int first>
void countPixels(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    tally.low = 255;
    Histogram blue = {}, green = {}, red = {}, brightest = {};
    for (int32_t y = 0; y < rows && width > 0; ++y) {
        const uint8_t* p = rowOf(plane, y) + first;
        if (need == TallyNone) {
            for (int32_t x = 0; x < width; ++x, p += 4) ++blue[p[0]], ++green[p[1]], ++red[p[2]];
            continue;
        }
        for (int32_t x = 0; x < width; ++x, p += 4) {
            ++blue[p[0]];
            ++green[p[1]];
            ++red[p[2]];
            ++brightest[brightestOf(p)];
        }
    }
    foldIntoScene(blue, tally.sceneBins[0]);
    foldIntoScene(green, tally.sceneBins[1]);
    foldIntoScene(red, tally.sceneBins[2]);
    for (const Histogram* h : {&blue, &green, &red}) widenRange(*h, tally.low, tally.high);
    if (need == TallySum) tally.brightestSum = weightedSum(brightest);
    if (need == TallyBins) foldIntoScene(brightest, tally.brightestBins);
}

// Two histograms taken in turn, as histogramOf takes four.
template <int first>
void countPixelLevels(const FramePlane& plane, int32_t width, int32_t rows, int32_t window,
                      uint32_t (&levels)[levelWindow]) {
    Histogram part[2] = {};
    for (int32_t y = 0; y < rows && width > 0; ++y) {
        const uint8_t* p = rowOf(plane, y) + first;
        int32_t x = 0;
        for (; x + 2 <= width; x += 2, p += 8) ++part[0][brightestOf(p)], ++part[1][brightestOf(p + 4)];
        if (x < width) ++part[0][brightestOf(p)];
    }
    Histogram brightest;
    for (int i = 0; i < 256; ++i) brightest[i] = part[0][i] + part[1][i];
    windowOf(brightest, window, levels);
}

// Bytes `first` .. `first` + 2 of every pixel through the table, the fourth
// copied: a pixel at a time as one 32-bit word, the table pre-shifted per byte.
template <int first>
void mapPixels(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
               const uint8_t (&table)[256]) {
    constexpr int shift = 8 * first;
    constexpr uint32_t kept = first == 0 ? 0xFF000000u : 0x000000FFu;
    uint32_t blue[256], green[256], red[256];
    for (int i = 0; i < 256; ++i) {
        blue[i] = uint32_t{table[i]} << shift;
        green[i] = uint32_t{table[i]} << (shift + 8);
        red[i] = uint32_t{table[i]} << (shift + 16);
    }
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = rowOf(src, y);
        uint8_t* out = writableRowOf(dst, y);
        for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
            uint32_t p;
            std::memcpy(&p, in, 4);
            const uint32_t q = blue[(p >> shift) & 0xFF] | green[(p >> (shift + 8)) & 0xFF] |
                               red[(p >> (shift + 16)) & 0xFF] | (p & kept);
            std::memcpy(out, &q, 4);
        }
    }
}

}  // namespace

namespace reference {

void countPlane(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, PlaneTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    tally.low = 255;
    Histogram hist;
    histogramOf(plane, width, rows, hist);
    foldIntoScene(hist, tally.sceneBins);
    widenRange(hist, tally.low, tally.high);
    if (need == TallySum) tally.levelSum = weightedSum(hist);
}

void countXrgb(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally) {
    countPixels<0>(plane, width, rows, need, tally);
}

void countPlaneLevels(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                      uint32_t (&levels)[levelWindow]) {
    Histogram hist;
    histogramOf(plane, width, rows, hist);
    windowOf(hist, first, levels);
}

void countXrgbLevels(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                     uint32_t (&levels)[levelWindow]) {
    countPixelLevels<0>(plane, width, rows, first, levels);
}

void mapPlane(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
              const uint8_t (&table)[256]) {
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = rowOf(src, y);
        uint8_t* out = writableRowOf(dst, y);
        for (int32_t x = 0; x < width; ++x) out[x] = table[in[x]];
    }
}

void mapXrgb(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
             const uint8_t (&table)[256]) {
    mapPixels<0>(src, dst, width, rows, table);
}

void countXrgbUnusedFirst(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally) {
    countPixels<1>(plane, width, rows, need, tally);
}

void countXrgbLevelsUnusedFirst(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                                uint32_t (&levels)[levelWindow]) {
    countPixelLevels<1>(plane, width, rows, first, levels);
}

void mapXrgbUnusedFirst(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
                        const uint8_t (&table)[256]) {
    mapPixels<1>(src, dst, width, rows, table);
}

void copyRows(const FramePlane& src, const FramePlane& dst, int64_t rowBytes, int32_t rows) {
    if (src.data == dst.data && src.pitch == dst.pitch) return;  // in place: the rows are already there
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(writableRowOf(dst, y), rowOf(src, y), static_cast<size_t>(rowBytes));
}

void countPlane16(const FramePlane& plane, int32_t width, int32_t rows, SampleBits bits, LevelTally need,
                  PlaneTally16& tally) {
    std::memset(&tally, 0, sizeof tally);
    const uint32_t maxLevel = (uint32_t{1} << bits.depth) - 1;
    const int binShift = bits.depth - 5;
    uint32_t low = maxLevel, high = 0;
    uint64_t sum = 0;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t level = histogram::levelOf(row + 2 * x, bits, maxLevel);
            ++tally.sceneBins[level >> binShift];
            if (level < low) low = level;
            if (level > high) high = level;
            sum += level;
        }
    }
    tally.low = static_cast<uint16_t>(low);
    tally.high = static_cast<uint16_t>(high);
    if (need == TallySum) tally.levelSum = sum;
}

void countPlane16Levels(const FramePlane& plane, int32_t width, int32_t rows, SampleBits bits, int32_t first,
                        int32_t shift, uint32_t (&bins)[32]) {
    std::memset(bins, 0, sizeof bins);
    const uint32_t maxLevel = (uint32_t{1} << bits.depth) - 1;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        for (int32_t x = 0; x < width; ++x) {
            const int64_t offset = int64_t{histogram::levelOf(row + 2 * x, bits, maxLevel)} - first;
            if (offset >= 0 && (offset >> shift) < 32) ++bins[offset >> shift];
        }
    }
}

void mapPlane16(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows, SampleBits bits,
                const uint16_t* table) {
    const uint32_t maxLevel = (uint32_t{1} << bits.depth) - 1;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = rowOf(src, y);
        uint8_t* out = writableRowOf(dst, y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = uint32_t{table[histogram::levelOf(in + 2 * x, bits, maxLevel)]} << bits.shift;
            out[2 * x] = static_cast<uint8_t>(v);
            out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

}  // namespace reference

const KernelSet referenceKernels = {"reference",
                                    0,
                                    reference::countPlane,
                                    reference::countXrgb,
                                    reference::countPlaneLevels,
                                    reference::countXrgbLevels,
                                    reference::mapPlane,
                                    reference::mapXrgb,
                                    reference::copyRows,
                                    reference::countPlane16,
                                    reference::mapPlane16,
                                    reference::countPlane16Levels,
                                    {reference::countPairs, reference::countPairs16, reference::countPacked,
                                     reference::countPackedLevels, reference::mapPairs,
                                     reference::countXrgbUnusedFirst, reference::countXrgbLevelsUnusedFirst,
                                     reference::mapXrgbUnusedFirst}};

}  // namespace lumaglide::kernels
