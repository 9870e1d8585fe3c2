// The per-sample loops of the frame pass, as typed kernels over row ranges.
//
// Every kernel exists as a reference kernel, the portable loop that defines
// the result, and may exist in faster forms for x86 vector units. A KernelSet
// gathers one form of each; every set gives the reference set's bytes and
// counts exactly, for any width, either pitch sign and any row alignment, and
// reads and writes only the samples inside each row, never the row padding.
// The map and copy kernels also work in place, the destination being the
// source plane itself (same rows, same pitch), as for hosts that filter the
// frame they are given; a copy in place writes nothing.
//
// The counting kernels count at most countLimit samples per call in 32-bit
// counts; the statistics split larger planes into blocks of rows and add the
// blocks up in 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frame.h"

namespace lumaglide::kernels {

// The most samples one counting call may cover, so that no 32-bit count overflows.
constexpr uint64_t countLimit = uint64_t{1} << 31;

// What the source statistic needs of the counts, beyond the scene bins and
// the lowest and highest level that every count gives.
enum LevelTally : int32_t {
    TallyNone,  // nothing more (SourceMax, other modes, the chroma planes)
    TallySum,   // the sum of the levels (SourceAverage)
    TallyBins,  // the source levels per eight levels (SourceMedian): for a plane its scene bins,
                // so nothing more; for XRGB the bins of each pixel's brightest channel
};

// What counting rows of one 8-bit plane gives. Fields not asked for are zero.
struct PlaneTally {
    uint32_t sceneBins[32];  // samples per eight levels: bin b counts levels 8b..8b+7
    uint64_t levelSum;       // sum of every sample's level (TallySum)
    uint8_t low;             // lowest level counted; 255 when nothing is counted
    uint8_t high;            // highest level counted; 0 when nothing is counted
};

// What counting rows of XRGB pixels gives. Fields not asked for are zero.
struct XrgbTally {
    uint32_t sceneBins[3][32];   // per channel B, G, R: pixels per eight levels
    uint32_t brightestBins[32];  // pixels per eight levels of their brightest channel (TallyBins)
    uint64_t brightestSum;       // sum of every pixel's brightest channel (TallySum)
    uint8_t low;                 // lowest B, G or R byte; 255 when nothing is counted
    uint8_t high;                // highest B, G or R byte; 0 when nothing is counted
};

// The median needs single levels where the bins give eight at a time: the
// statistics find the bin that holds it and count the eight levels of that
// bin, a window, on a second read of the rows.
constexpr int32_t levelWindow = 8;

// Counts `rows` rows of `width` bytes. width * rows <= countLimit.
using CountPlaneKernel = void (*)(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need,
                                  PlaneTally& tally);
// Counts `rows` rows of `width` pixels of four bytes; byte 3 is not read.
using CountXrgbKernel = void (*)(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need,
                                 XrgbTally& tally);
// levels[i] = how many samples of the `rows` rows of `width` bytes are of
// level first + i, for 0 <= first <= 256 - levelWindow. width * rows <= countLimit.
using CountPlaneLevelsKernel = void (*)(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                                        uint32_t (&levels)[levelWindow]);
// levels[i] = how many of the `rows` rows of `width` XRGB pixels have a
// brightest B, G or R of level first + i; as CountPlaneLevelsKernel.
using CountXrgbLevelsKernel = void (*)(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                                       uint32_t (&levels)[levelWindow]);
// dst byte = table[src byte], over `rows` rows of `width` bytes.
using MapPlaneKernel = void (*)(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
                                const uint8_t (&table)[256]);
// B, G and R through the table, byte 3 copied, over `rows` rows of `width` pixels.
using MapXrgbKernel = void (*)(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
                               const uint8_t (&table)[256]);
// Samples of 16 bits: `depth` (9..16) significant bits from bit `shift` up,
// depth + shift <= 16. A sample's level is min(word >> shift, 2^depth - 1),
// so that a word holding more than the depth allows counts and maps as the
// highest level instead of reaching past a table.
struct SampleBits {
    int32_t depth;
    int32_t shift;
};

// What counting rows of one plane of 16-bit samples gives. Fields not asked
// for are zero.
struct PlaneTally16 {
    uint32_t sceneBins[32];  // samples per 2^(depth - 5) levels: level >> (depth - 5)
    uint64_t levelSum;       // sum of every sample's level (TallySum)
    uint16_t low;            // lowest level counted; 2^depth - 1 when nothing is counted
    uint16_t high;           // highest level counted; 0 when nothing is counted
};

// Counts `rows` rows of `width` 16-bit samples. width * rows <= countLimit.
// TallyBins asks for nothing beyond the scene bins, which are the bins of
// the median's first step.
using CountPlane16Kernel = void (*)(const FramePlane& plane, int32_t width, int32_t rows, SampleBits bits,
                                    LevelTally need, PlaneTally16& tally);
// The median's later steps: of `rows` rows of `width` 16-bit samples, those
// whose level L lies in first .. first + (32 << shift) - 1, bins[i] counting
// those with (L - first) >> shift == i. 0 <= shift <= depth - 5, 0 <= first
// < 2^depth. width * rows <= countLimit.
using CountPlane16LevelsKernel = void (*)(const FramePlane& plane, int32_t width, int32_t rows, SampleBits bits,
                                          int32_t first, int32_t shift, uint32_t (&bins)[32]);
// dst sample = table[level of the src sample] << shift, over `rows` rows of
// `width` 16-bit samples; the table has 2^depth entries, each below 2^depth.
using MapPlane16Kernel = void (*)(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
                                  SampleBits bits, const uint16_t* table);
// Copies `rows` rows of `rowBytes` bytes.
using CopyRowsKernel = void (*)(const FramePlane& src, const FramePlane& dst, int64_t rowBytes, int32_t rows);

// ---- The other frame layouts: interleaved chroma, packed 4:2:2, pixels
// whose unused byte comes first. Their kernels form a block of their own in
// every set (LayoutKernels).

// What counting rows of pairs gives: the scene bins of every pair's first
// sample and of its second (U and V of NV12's chroma plane, V and U of NV21's).
struct PairTally {
    uint32_t sceneBins[2][32];
};

// What counting rows of packed 4:2:2 gives: the luma as a plane's tally, and
// the scene bins of every block's first and second chroma byte in memory.
struct PackedTally {
    PlaneTally luma;             // fields not asked for are zero
    uint32_t chromaBins[2][32];
};

// Counts `rows` rows of `pairs` byte pairs. pairs * rows <= countLimit.
using CountPairsKernel = void (*)(const FramePlane& plane, int32_t pairs, int32_t rows, PairTally& tally);
// Counts `rows` rows of packed 4:2:2, four bytes for each block of two
// pixels: the luma of `width` pixels, at bytes lumaByte and lumaByte + 2 of
// each block (lumaByte 0 or 1), and the chroma of the width / 2 whole
// blocks, the other two bytes. Reads only the blocks that hold the pixels.
// width * rows <= countLimit.
using CountPackedKernel = void (*)(const FramePlane& plane, int32_t width, int32_t rows, int lumaByte,
                                   LevelTally need, PackedTally& tally);
// Counts `rows` rows of `pairs` pairs of 16-bit samples (P010's chroma) into
// the bins of their levels, as CountPlane16Kernel bins them. pairs * rows <= countLimit.
using CountPairs16Kernel = void (*)(const FramePlane& plane, int32_t pairs, int32_t rows, SampleBits bits,
                                    PairTally& tally);
// levels[i] = how many of the luma samples that CountPackedKernel counts are
// of level first + i, for 0 <= first <= 256 - levelWindow.
using CountPackedLevelsKernel = void (*)(const FramePlane& plane, int32_t width, int32_t rows, int lumaByte,
                                         int32_t first, uint32_t (&levels)[levelWindow]);
// Every pair's first byte through `first` and its second through `second`,
// over `rows` rows of `pairs` pairs.
using MapPairsKernel = void (*)(const FramePlane& src, const FramePlane& dst, int32_t pairs, int32_t rows,
                                const uint8_t (&first)[256], const uint8_t (&second)[256]);

struct LayoutKernels {
    CountPairsKernel countPairs;
    CountPairs16Kernel countPairs16;
    CountPackedKernel countPacked;
    CountPackedLevelsKernel countPackedLevels;
    MapPairsKernel mapPairs;
    CountXrgbKernel countXrgbUnusedFirst;              // countXrgb of bytes 1, 2, 3; byte 0 is not read
    CountXrgbLevelsKernel countXrgbLevelsUnusedFirst;  // countXrgbLevels of bytes 1, 2, 3
    MapXrgbKernel mapXrgbUnusedFirst;                  // bytes 1, 2, 3 through the table, byte 0 copied
};

// What the vector sets need of the CPU (and of the operating system, which
// must save the wide registers), one bit a feature.
enum CpuFeature : uint32_t {
    CpuAvx2 = 1u << 0,
    CpuAvx512F = 1u << 1,
    CpuAvx512Bw = 1u << 2,
    CpuAvx512Vbmi = 1u << 3,
};

// The features by name, as --version lists them.
struct CpuFeatureName {
    CpuFeature feature;
    const char* name;
};
constexpr CpuFeatureName cpuFeatureNames[] = {
    {CpuAvx2, "avx2"}, {CpuAvx512F, "avx512f"}, {CpuAvx512Bw, "avx512bw"}, {CpuAvx512Vbmi, "avx512vbmi"}};

struct KernelSet {
    const char* name;  // as LUMAGLIDE_KERNELS names it: "reference", "avx2", "avx512bw", "avx512vbmi"
    uint32_t needs;    // the CpuFeature bits it runs on
    CountPlaneKernel countPlane;
    CountXrgbKernel countXrgb;
    CountPlaneLevelsKernel countPlaneLevels;
    CountXrgbLevelsKernel countXrgbLevels;
    MapPlaneKernel mapPlane;
    MapXrgbKernel mapXrgb;
    CopyRowsKernel copyRows;
    CountPlane16Kernel countPlane16;
    MapPlane16Kernel mapPlane16;
    CountPlane16LevelsKernel countPlane16Levels;
    LayoutKernels layouts;
};

// The portable loops that define every result; the vector sets use some of them.
namespace reference {
void countPlane(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, PlaneTally& tally);
void countXrgb(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally);
void countPlaneLevels(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                      uint32_t (&levels)[levelWindow]);
void countXrgbLevels(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                     uint32_t (&levels)[levelWindow]);
void mapPlane(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
              const uint8_t (&table)[256]);
void mapXrgb(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
             const uint8_t (&table)[256]);
void copyRows(const FramePlane& src, const FramePlane& dst, int64_t rowBytes, int32_t rows);
void countPlane16(const FramePlane& plane, int32_t width, int32_t rows, SampleBits bits, LevelTally need,
                  PlaneTally16& tally);
void countPlane16Levels(const FramePlane& plane, int32_t width, int32_t rows, SampleBits bits, int32_t first,
                        int32_t shift, uint32_t (&bins)[32]);
void mapPlane16(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows, SampleBits bits,
                const uint16_t* table);

void countPairs(const FramePlane& plane, int32_t pairs, int32_t rows, PairTally& tally);
void countPairs16(const FramePlane& plane, int32_t pairs, int32_t rows, SampleBits bits, PairTally& tally);
void countPacked(const FramePlane& plane, int32_t width, int32_t rows, int lumaByte, LevelTally need,
                 PackedTally& tally);
void countPackedLevels(const FramePlane& plane, int32_t width, int32_t rows, int lumaByte, int32_t first,
                       uint32_t (&levels)[levelWindow]);
void mapPairs(const FramePlane& src, const FramePlane& dst, int32_t pairs, int32_t rows,
              const uint8_t (&first)[256], const uint8_t (&second)[256]);
void countXrgbUnusedFirst(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally);
void countXrgbLevelsUnusedFirst(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                                uint32_t (&levels)[levelWindow]);
void mapXrgbUnusedFirst(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
                        const uint8_t (&table)[256]);
}  // namespace reference

extern const KernelSet referenceKernels;

// Every set built in, from the reference set up to the widest, each needing
// more of the CPU than the one before it; the dispatcher prefers the last.
extern const KernelSet* const kernelSets[];
extern const int kernelSetCount;

// The CpuFeature bits of this CPU and operating system; 0 off x86.
uint32_t cpuFeatures();

// Whether a CPU with `features` runs the set.
inline bool runsOn(const KernelSet& set, uint32_t features) { return (set.needs & ~features) == 0; }

// Whether this CPU runs the set.
inline bool cpuRuns(const KernelSet& set) { return runsOn(set, cpuFeatures()); }

// Kernels give the same result for rows in any order, and memory streams
// fastest upward, so the frame pass hands them rows lowest address first: a
// plane stored bottom-up (as hosts keep XRGB) from its last row, and its
// destination row for row with it.
struct RowsUpward {
    FramePlane source, destination;
};

inline RowsUpward upward(const FramePlane& source, const FramePlane& destination, int32_t rows) {
    if (source.pitch >= 0 || rows <= 0) return {source, destination};
    return {source.lastRowFirst(rows), destination.lastRowFirst(rows)};
}

inline FramePlane upward(const FramePlane& plane, int32_t rows) { return upward(plane, plane, rows).source; }

// The set the frame pass uses: the reference set until selectKernels runs.
extern const KernelSet* activeKernelSet;

inline const KernelSet& activeKernels() { return *activeKernelSet; }

// The outcome of a selection.
struct KernelSelection {
    const KernelSet* set;  // the set chosen
    bool refused;          // a set was asked for by name and is not the one chosen
    uint32_t features;     // the CpuFeature bits it was chosen by
};

// The set for `request` on a CPU with `features`: the named set, or the best
// set the CPU runs when `request` is null or empty. A set the CPU cannot run
// falls back to the best set below it that the CPU runs, and an unknown name
// to the best set; both are refused. Changes nothing.
KernelSelection chooseKernels(const char* request, uint32_t features);

// Makes chooseKernels(request, cpuFeatures()) the active set. Called once at
// start-up, before any frame; it is not meant to race a frame.
KernelSelection selectKernels(const char* request);

// selectKernels with the value of LUMAGLIDE_KERNELS.
KernelSelection selectKernelsFromEnvironment();

// The last selection made (the reference set, not refused, before any).
KernelSelection lastKernelSelection();

// The name of the set in use.
inline const char* activeKernelsName() { return activeKernelSet->name; }

}  // namespace lumaglide::kernels
