// The reference kernels: plain loops that define what every kernel set gives.
//
// Counting puts every sample into a 256-bin histogram of its channel and
// derives all the rest from those small tables: the scene bins by folding
// eight levels to a bin, the lowest and highest level by scanning, the level
// sum by weighting. Mapping looks every sample up in the table; XRGB works a
// pixel at a time as one 32-bit word with the table pre-shifted per byte.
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

}  // namespace reference

const KernelSet referenceKernels = {"reference", 0, reference::countPlane, reference::countXrgb,
                                    reference::mapPlane, reference::mapXrgb, reference::copyRows};

}  // namespace lumaglide::kernels
