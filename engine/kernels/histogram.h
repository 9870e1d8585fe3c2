// The 256-bin histograms of the reference kernels, and what a tally derives
// from them: the scene bins by folding eight levels to a bin, the lowest and
// highest level by scanning, the level sum by weighting, a window of levels
// by copying; and the level of a 16-bit sample. Shared by the reference kernels of every layout.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/kernels/kernels.h"

namespace lumaglide::kernels::histogram {

using Histogram = uint32_t[256];

inline void foldIntoScene(const Histogram& hist, uint32_t (&bins)[32]) {
    for (int i = 0; i < 256; ++i) bins[i >> 3] += hist[i];
}

// Lowest and highest level with a count, over one or more histograms.
inline void widenRange(const Histogram& hist, uint8_t& low, uint8_t& high) {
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

inline uint64_t weightedSum(const Histogram& hist) {
    uint64_t sum = 0;
    for (int i = 0; i < 256; ++i) sum += uint64_t{hist[i]} * static_cast<uint64_t>(i);
    return sum;
}

// The tally of a plane whose samples `hist` counts; `tally` starts cleared
// with low at 255. (A plane's bins are its scene bins: TallyBins asks nothing more.)
inline void tallyFromHistogram(const Histogram& hist, LevelTally need, PlaneTally& tally) {
    foldIntoScene(hist, tally.sceneBins);
    widenRange(hist, tally.low, tally.high);
    if (need == TallySum) tally.levelSum = weightedSum(hist);
}

// The counts of levels first .. first + levelWindow - 1.
inline void windowOf(const Histogram& hist, int32_t first, uint32_t (&levels)[levelWindow]) {
    for (int i = 0; i < levelWindow; ++i) levels[i] = hist[first + i];
}

inline const uint8_t* rowOf(const FramePlane& plane, int32_t y) {
    return plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
}

inline uint8_t* writableRowOf(const FramePlane& plane, int32_t y) {
    return plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
}

// The level of the 16-bit little-endian sample at `sample`: its bits from
// bits.shift up, at most maxLevel (2^depth - 1).
inline uint32_t levelOf(const uint8_t* sample, SampleBits bits, uint32_t maxLevel) {
    const uint32_t word = uint32_t{sample[0]} | uint32_t{sample[1]} << 8;
    const uint32_t level = word >> bits.shift;
    return level < maxLevel ? level : maxLevel;
}

}  // namespace lumaglide::kernels::histogram
