// The reference kernels: plain loops that define what every kernel set gives.
//
// Counting puts every sample into a 256-bin histogram of its channel and
// derives all the rest from those small tables: the scene bins by folding
// eight levels to a bin, the lowest and highest level by scanning, the level
// sum by weighting. Mapping looks every sample up in the table; XRGB works a
// pixel at a time as one 32-bit word with the table pre-shifted per byte.
// Samples of 16 bits, whose histogram would be too large for the stack, are
// counted one at a time into the scene bins, the range and the sum, and into
// the caller's level counts when the statistic needs them.
#include <cstring>
#include <initializer_list>

#include "engine/kernels/kernels.h"

namespace lumaglide::kernels {
namespace {

using Histogram = uint32_t[256];

const uint8_t* rowOf(const FramePlane& plane, int32_t y) {
    return plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
}
uint8_t* writableRowOf(const FramePlane& plane, int32_t y) {
    return plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
}

void foldIntoScene(const Histogram& hist, uint32_t (&bins)[32]) {
    for (int i = 0; i < 256; ++i) bins[i >> 3] += hist[i];
}

// Lowest and highest level with a count, over one or more histograms.
void widenRange(const Histogram& hist, uint8_t& low, uint8_t& high) {
    for (int i = 0; i < 256; ++i)
        if (hist[i] != 0) {
            if (i < low) low = static_cast<uint8_t>(i);
            break;
        }
    for (int i = 255; i >= 0; --i)
        if (hist[i] != 0) {
            if (i > high) high = static_cast<uint8_t>(i);
            break;
        }
}

uint64_t weightedSum(const Histogram& hist) {
    uint64_t sum = 0;
    for (int i = 0; i < 256; ++i) sum += uint64_t{hist[i]} * static_cast<uint64_t>(i);
    return sum;
}

}  // namespace

namespace reference {

void countPlane(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, PlaneTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    tally.low = 255;
    // Four histograms taken in turn, so that runs of one level do not wait on
    // their own previous increment.
    Histogram part[4] = {};
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        int32_t x = 0;
        for (; x + 4 <= width; x += 4) ++part[0][row[x]], ++part[1][row[x + 1]], ++part[2][row[x + 2]], ++part[3][row[x + 3]];
        for (; x < width; ++x) ++part[0][row[x]];
    }
    Histogram hist;
    for (int i = 0; i < 256; ++i) hist[i] = part[0][i] + part[1][i] + part[2][i] + part[3][i];
    foldIntoScene(hist, tally.sceneBins);
    widenRange(hist, tally.low, tally.high);
    if (need == TallySum) tally.levelSum = weightedSum(hist);
    if (need == TallyHistogram) std::memcpy(tally.levels, hist, sizeof hist);
}

// Counts the B, G and R bytes of every pixel and, when the source statistic
// needs it, each pixel's brightest one.
void countXrgb(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    tally.low = 255;
    Histogram blue = {}, green = {}, red = {}, brightest = {};
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = rowOf(plane, y);
        if (need == TallyNone) {
            for (int32_t x = 0; x < width; ++x, p += 4) ++blue[p[0]], ++green[p[1]], ++red[p[2]];
            continue;
        }
        for (int32_t x = 0; x < width; ++x, p += 4) {
            const uint8_t b = p[0], g = p[1], r = p[2];
            ++blue[b];
            ++green[g];
            ++red[r];
            uint8_t m = b > g ? b : g;
            m = m > r ? m : r;
            ++brightest[m];
        }
    }
    foldIntoScene(blue, tally.sceneBins[0]);
    foldIntoScene(green, tally.sceneBins[1]);
    foldIntoScene(red, tally.sceneBins[2]);
    for (const Histogram* h : {&blue, &green, &red}) widenRange(*h, tally.low, tally.high);
    if (need == TallySum) tally.brightestSum = weightedSum(brightest);
    if (need == TallyHistogram) std::memcpy(tally.brightestLevels, brightest, sizeof brightest);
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
    uint32_t blue[256], green[256], red[256];
    for (int i = 0; i < 256; ++i) {
        blue[i] = table[i];
        green[i] = uint32_t{table[i]} << 8;
        red[i] = uint32_t{table[i]} << 16;
    }
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = rowOf(src, y);
        uint8_t* out = writableRowOf(dst, y);
        for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
            uint32_t p;
            std::memcpy(&p, in, 4);
            const uint32_t q = blue[p & 0xFF] | green[(p >> 8) & 0xFF] | red[(p >> 16) & 0xFF] |
                               (p & 0xFF000000u);
            std::memcpy(out, &q, 4);
        }
    }
}

void copyRows(const FramePlane& src, const FramePlane& dst, int64_t rowBytes, int32_t rows) {
    if (src.data == dst.data && src.pitch == dst.pitch) return;  // in place: the rows are already there
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(writableRowOf(dst, y), rowOf(src, y), static_cast<size_t>(rowBytes));
}

namespace {

uint32_t levelOf(const uint8_t* sample, SampleBits bits, uint32_t maxLevel) {
    const uint32_t word = uint32_t{sample[0]} | uint32_t{sample[1]} << 8;  // little-endian
    const uint32_t level = word >> bits.shift;
    return level < maxLevel ? level : maxLevel;
}

}  // namespace

void countPlane16(const FramePlane& plane, int32_t width, int32_t rows, SampleBits bits, LevelTally need,
                  PlaneTally16& tally, uint32_t* levels) {
    std::memset(&tally, 0, sizeof tally);
    const uint32_t maxLevel = (uint32_t{1} << bits.depth) - 1;
    const int binShift = bits.depth - 5;
    if (need == TallyHistogram) std::memset(levels, 0, sizeof(uint32_t) << bits.depth);
    uint32_t low = maxLevel, high = 0;
    uint64_t sum = 0;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t level = levelOf(row + 2 * x, bits, maxLevel);
            ++tally.sceneBins[level >> binShift];
            if (level < low) low = level;
            if (level > high) high = level;
            sum += level;
            if (need == TallyHistogram) ++levels[level];
        }
    }
    tally.low = static_cast<uint16_t>(low);
    tally.high = static_cast<uint16_t>(high);
    if (need == TallySum) tally.levelSum = sum;
}

void mapPlane16(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows, SampleBits bits,
                const uint16_t* table) {
    const uint32_t maxLevel = (uint32_t{1} << bits.depth) - 1;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = rowOf(src, y);
        uint8_t* out = writableRowOf(dst, y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = uint32_t{table[levelOf(in + 2 * x, bits, maxLevel)]} << bits.shift;
            out[2 * x] = static_cast<uint8_t>(v);
            out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

}  // namespace reference

const KernelSet referenceKernels = {"reference",           0,
                                    reference::countPlane, reference::countXrgb,
                                    reference::mapPlane,   reference::mapXrgb,
                                    reference::copyRows,   reference::countPlane16,
                                    reference::mapPlane16};

}  // namespace lumaglide::kernels
