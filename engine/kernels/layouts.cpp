// The reference kernels of the layouts that interleave their samples:
// chroma planes of pairs (NV12, NV21, and P010 of 16-bit samples) and packed
// 4:2:2 (YUY2, UYVY, YVYU). Counting puts every sample into the 256-bin histogram of its
// channel, as the plane kernels do, and derives the rest from those tables;
// mapping looks every byte up in the table of its place in the pair.
#include <cstring>

#include "engine/kernels/histogram.h"
#include "engine/kernels/kernels.h"

namespace lumaglide::kernels::reference {

using histogram::Histogram;
using histogram::rowOf;
using histogram::writableRowOf;

// Two histograms for each sample of the pair, taken in turn, so that runs of
// one level do not wait on their own previous increment.
void countPairs(const FramePlane& plane, int32_t pairs, int32_t rows, PairTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    Histogram part[4] = {};  // first, second, first, second
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        int32_t x = 0;
        for (; x + 2 <= pairs; x += 2, row += 4) ++part[0][row[0]], ++part[1][row[1]], ++part[2][row[2]], ++part[3][row[3]];
        if (x < pairs) ++part[0][row[0]], ++part[1][row[1]];
    }
    for (int s = 0; s < 2; ++s) {
        histogram::foldIntoScene(part[s], tally.sceneBins[s]);
        histogram::foldIntoScene(part[s + 2], tally.sceneBins[s]);
    }
}

void countPairs16(const FramePlane& plane, int32_t pairs, int32_t rows, SampleBits bits, PairTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    const uint32_t maxLevel = (uint32_t{1} << bits.depth) - 1;
    const int binShift = bits.depth - 5;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* pair = rowOf(plane, y);
        for (int32_t x = 0; x < pairs; ++x, pair += 4) {
            ++tally.sceneBins[0][histogram::levelOf(pair, bits, maxLevel) >> binShift];
            ++tally.sceneBins[1][histogram::levelOf(pair + 2, bits, maxLevel) >> binShift];
        }
    }
}

namespace {

// The histograms of packed 4:2:2 rows: luma, and each block's first and
// second chroma byte. A block of two pixels is four bytes: luma at lumaByte
// and lumaByte + 2, chroma at the other two. An odd width's last block
// gives its first luma sample alone.
void packedHistograms(const FramePlane& plane, int32_t width, int32_t rows, int lumaByte, Histogram& luma,
                      Histogram (&chroma)[2]) {
    const int chromaByte = 1 - lumaByte;
    Histogram second = {};  // the blocks' second luma samples, apart so that runs of a level do not wait
    std::memset(luma, 0, sizeof luma);
    std::memset(chroma, 0, sizeof chroma);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* block = rowOf(plane, y);
        int32_t x = 0;
        for (; x + 2 <= width; x += 2, block += 4) {
            ++luma[block[lumaByte]], ++second[block[lumaByte + 2]];
            ++chroma[0][block[chromaByte]], ++chroma[1][block[chromaByte + 2]];
        }
        if (x < width) ++luma[block[lumaByte]];
    }
    for (int i = 0; i < 256; ++i) luma[i] += second[i];
}

}  // namespace

void countPacked(const FramePlane& plane, int32_t width, int32_t rows, int lumaByte, LevelTally need,
                 PackedTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    tally.luma.low = 255;
    Histogram luma, chroma[2];
    packedHistograms(plane, width, rows, lumaByte, luma, chroma);
    histogram::tallyFromHistogram(luma, need, tally.luma);
    histogram::foldIntoScene(chroma[0], tally.chromaBins[0]);
    histogram::foldIntoScene(chroma[1], tally.chromaBins[1]);
}

void countPackedLevels(const FramePlane& plane, int32_t width, int32_t rows, int lumaByte, int32_t first,
                       uint32_t (&levels)[levelWindow]) {
    Histogram luma, chroma[2];
    packedHistograms(plane, width, rows, lumaByte, luma, chroma);
    histogram::windowOf(luma, first, levels);
}

void mapPairs(const FramePlane& src, const FramePlane& dst, int32_t pairs, int32_t rows,
              const uint8_t (&first)[256], const uint8_t (&second)[256]) {
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = rowOf(src, y);
        uint8_t* out = writableRowOf(dst, y);
        for (int32_t x = 0; x < pairs; ++x) {
            out[2 * x] = first[in[2 * x]];
            out[2 * x + 1] = second[in[2 * x + 1]];
        }
    }
}

}  // namespace lumaglide::kernels::reference
