// The kernels for AVX-512 BW with VBMI, built with those instructions enabled
// for this file alone and run only where the CPU has them.
//
// Counting: each sample's scene bin (its level shifted right by three) becomes
// a one-hot 32-bit word, 1 << bin, in one of the sixteen dword lanes; a
// Harley-Seal tree of carry-save adders sums sixteen such vectors at a time
// into bit-sliced counters, so that every bit position of every lane counts
// how often that bin came up there. The counters are turned into bin counts
// every 255 steps, before their top plane can overflow, and at the end. The
// lowest and highest level come from byte-wise min and max, the level sum
// from sums of absolute differences against zero (planes) or 32-bit lane sums
// (XRGB). Row ends use masked loads, so no byte beyond a row is read, and a
// sample beyond the row gets the bin 255, whose one-hot word is zero.
//
// Mapping: vpermi2b looks 64 bytes up in two 128-byte halves of the table at
// once; the level's top bit picks the half. Masked stores at the row ends
// write no byte beyond a row; XRGB keeps byte 3 through a byte mask.
//
// Nothing here is shared with code built without these instructions: every
// helper has internal linkage and no inline function of a shared header is used.
// GCC 12's own masked shifts read an undefined vector on purpose and warn about it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstring>

#include "engine/kernels/kernels.h"

namespace lumaglide::kernels {
namespace {

constexpr int highPlanes = 8;                            // bit-sliced planes above the adder tree
constexpr int stepsPerFlush = (1 << highPlanes) - 1;     // steps before those planes could overflow

// How many one-hot words fed in had each bit set, per bit and dword lane.
struct BitCounter {
    __m512i ones, twos, fours, eights;  // the planes inside the adder tree, weights 1, 2, 4, 8
    __m512i high[highPlanes];           // plane k weighs 16 << k
};

void clear(BitCounter& c) {
    c.ones = c.twos = c.fours = c.eights = _mm512_setzero_si512();
    for (__m512i& h : c.high) h = _mm512_setzero_si512();
}

// One full adder over three vectors: sum and carry in every bit.
inline void csa(__m512i& carry, __m512i& sum, __m512i a, __m512i b, __m512i c) {
    sum = _mm512_ternarylogic_epi32(a, b, c, 0x96);
    carry = _mm512_ternarylogic_epi32(a, b, c, 0xE8);
}

// Adds sixteen one-hot vectors, in(0) .. in(15).
template <class In>
inline void addSixteen(BitCounter& c, In in) {
    __m512i twosA, twosB, foursA, foursB, eightsA, eightsB, sixteens;
    csa(twosA, c.ones, c.ones, in(0), in(1));
    csa(twosB, c.ones, c.ones, in(2), in(3));
    csa(foursA, c.twos, c.twos, twosA, twosB);
    csa(twosA, c.ones, c.ones, in(4), in(5));
    csa(twosB, c.ones, c.ones, in(6), in(7));
    csa(foursB, c.twos, c.twos, twosA, twosB);
    csa(eightsA, c.fours, c.fours, foursA, foursB);
    csa(twosA, c.ones, c.ones, in(8), in(9));
    csa(twosB, c.ones, c.ones, in(10), in(11));
    csa(foursA, c.twos, c.twos, twosA, twosB);
    csa(twosA, c.ones, c.ones, in(12), in(13));
    csa(twosB, c.ones, c.ones, in(14), in(15));
    csa(foursB, c.twos, c.twos, twosA, twosB);
    csa(eightsB, c.fours, c.fours, foursA, foursB);
    csa(sixteens, c.eights, c.eights, eightsA, eightsB);
    for (__m512i& h : c.high) {
        const __m512i carry = _mm512_and_si512(h, sixteens);
        h = _mm512_xor_si512(h, sixteens);
        sixteens = carry;
    }
}

// Adds the counts held in the planes to the bins and clears the planes.
void flushInto(BitCounter& c, uint32_t (&bins)[32]) {
    const __m512i* planes[4 + highPlanes] = {&c.ones, &c.twos, &c.fours, &c.eights};
    for (int k = 0; k < highPlanes; ++k) planes[4 + k] = &c.high[k];
    for (int k = 0; k < 4 + highPlanes; ++k)
        for (int j = 0; j < 32; ++j) {
            const __mmask16 set = _mm512_test_epi32_mask(*planes[k], _mm512_set1_epi32(int32_t(1u << j)));
            bins[j] += static_cast<uint32_t>(__builtin_popcount(_cvtmask16_u32(set))) << k;
        }
    clear(c);
}

// Shuffle controls that move byte `b` of every dword to its bottom and clear the rest.
__m512i bytePick(int b) {
    const int z = int(0x80808000u);
    return _mm512_set4_epi32(z | (12 + b), z | (8 + b), z | (4 + b), z | b);
}

// Per byte: its level shifted right by three.
inline __m512i binsOf(__m512i p) {
    return _mm512_and_si512(_mm512_srli_epi16(p, 3), _mm512_set1_epi8(0x1F));
}

inline __m512i oneHot(__m512i bins, __m512i pick) {
    return _mm512_sllv_epi32(_mm512_set1_epi32(1), _mm512_shuffle_epi8(bins, pick));
}

uint8_t lowestByte(__m512i v) {
    uint8_t b[64];
    _mm512_storeu_si512(b, v);
    uint8_t m = 255;
    for (uint8_t x : b) m = x < m ? x : m;
    return m;
}

uint8_t highestByte(__m512i v) {
    uint8_t b[64];
    _mm512_storeu_si512(b, v);
    uint8_t m = 0;
    for (uint8_t x : b) m = x > m ? x : m;
    return m;
}

uint64_t sumOfDwords(__m512i v) {
    uint32_t d[16];
    _mm512_storeu_si512(d, v);
    uint64_t s = 0;
    for (uint32_t x : d) s += x;
    return s;
}

// ---- one 8-bit plane

struct PlaneCounter {
    BitCounter counter;
    __m512i stage[4];  // bins of samples waiting for the next step; 255 where there is no sample
    int staged;
    int steps;         // steps since the last flush
    __m512i low, high; // byte-wise lowest and highest level
    __m512i sum;       // four-lane sums of levels, in 64 bits
};

void step(PlaneCounter& c, PlaneTally& tally) {
    const __m512i pick[4] = {bytePick(0), bytePick(1), bytePick(2), bytePick(3)};
    addSixteen(c.counter, [&](int i) { return oneHot(c.stage[i >> 2], pick[i & 3]); });
    c.staged = 0;
    if (++c.steps == stepsPerFlush) {
        flushInto(c.counter, tally.sceneBins);
        c.steps = 0;
    }
}

inline void addSamples(PlaneCounter& c, __m512i p, __mmask64 valid, LevelTally need, PlaneTally& tally) {
    c.low = _mm512_mask_min_epu8(c.low, valid, c.low, p);
    c.high = _mm512_mask_max_epu8(c.high, valid, c.high, p);
    if (need == TallySum) c.sum = _mm512_add_epi64(c.sum, _mm512_sad_epu8(p, _mm512_setzero_si512()));
    c.stage[c.staged++] = _mm512_mask_mov_epi8(_mm512_set1_epi8(-1), valid, binsOf(p));
    if (c.staged == 4) step(c, tally);
}

void countPlane(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, PlaneTally& tally) {
    if (need == TallyHistogram) {
        reference::countPlane(plane, width, rows, need, tally);
        return;
    }
    std::memset(&tally, 0, sizeof tally);
    PlaneCounter c;
    clear(c.counter);
    c.staged = c.steps = 0;
    c.low = _mm512_set1_epi8(-1);
    c.high = c.sum = _mm512_setzero_si512();
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
        int32_t x = 0;
        for (; x + 64 <= width; x += 64) addSamples(c, _mm512_loadu_si512(row + x), ~__mmask64{0}, need, tally);
        if (x < width) {
            const __mmask64 valid = _cvtu64_mask64((uint64_t{1} << (width - x)) - 1);
            addSamples(c, _mm512_maskz_loadu_epi8(valid, row + x), valid, need, tally);
        }
    }
    if (c.staged > 0) {
        while (c.staged < 4) c.stage[c.staged++] = _mm512_set1_epi8(-1);
        step(c, tally);
    }
    flushInto(c.counter, tally.sceneBins);
    tally.low = lowestByte(c.low);
    tally.high = highestByte(c.high);
    if (need == TallySum) {
        uint64_t q[8];
        _mm512_storeu_si512(q, c.sum);
        for (uint64_t s : q) tally.levelSum += s;
    }
}

// ---- XRGB pixels

constexpr uint64_t colourBytes = 0x7777777777777777u;  // bytes 0, 1, 2 of every pixel

struct XrgbCounter {
    BitCounter counter[3];  // per channel B, G, R
    __m512i stage[16];      // bins of pixels waiting for the next step; 255 where there is no pixel
    int staged;
    int steps;              // steps since the last flush
    __m512i low, high;      // byte-wise lowest and highest B, G, R (byte 3 stays 255 and 0)
    __m512i sum;            // per pixel lane: brightest channel summed since the last flush
};

void flush(XrgbCounter& c, XrgbTally& tally) {
    for (int ch = 0; ch < 3; ++ch) flushInto(c.counter[ch], tally.sceneBins[ch]);
    tally.brightestSum += sumOfDwords(c.sum);
    c.sum = _mm512_setzero_si512();
    c.steps = 0;
}

void step(XrgbCounter& c, XrgbTally& tally) {
    for (int ch = 0; ch < 3; ++ch) {
        const __m512i pick = bytePick(ch);
        addSixteen(c.counter[ch], [&](int i) { return oneHot(c.stage[i], pick); });
    }
    c.staged = 0;
    if (++c.steps == stepsPerFlush) flush(c, tally);
}

inline void addPixels(XrgbCounter& c, __m512i p, __mmask16 valid, int count, LevelTally need,
                      XrgbTally& tally) {
    const __mmask64 colours =
        _cvtu64_mask64(colourBytes & (count == 16 ? ~uint64_t{0} : (uint64_t{1} << (4 * count)) - 1));
    c.low = _mm512_mask_min_epu8(c.low, colours, c.low, p);
    c.high = _mm512_mask_max_epu8(c.high, colours, c.high, p);
    if (need != TallyNone) {
        __m512i m = _mm512_max_epu8(p, _mm512_srli_epi32(p, 8));
        m = _mm512_max_epu8(m, _mm512_srli_epi32(p, 16));
        m = _mm512_and_si512(m, _mm512_set1_epi32(0xFF));
        if (need == TallySum) {
            c.sum = _mm512_add_epi32(c.sum, m);
        } else {
            uint8_t levels[16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(levels), _mm512_cvtepi32_epi8(m));
            for (int i = 0; i < count; ++i) ++tally.brightestLevels[levels[i]];
        }
    }
    c.stage[c.staged++] = _mm512_mask_mov_epi32(_mm512_set1_epi32(-1), valid, binsOf(p));
    if (c.staged == 16) step(c, tally);
}

void countXrgb(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    XrgbCounter c;
    for (BitCounter& b : c.counter) clear(b);
    c.staged = c.steps = 0;
    c.low = _mm512_set1_epi8(-1);
    c.high = c.sum = _mm512_setzero_si512();
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
        int32_t x = 0;
        for (; x + 16 <= width; x += 16)
            addPixels(c, _mm512_loadu_si512(row + int64_t{4} * x), 0xFFFF, 16, need, tally);
        if (x < width) {
            const int count = width - x;
            const __mmask16 valid = _cvtu32_mask16((1u << count) - 1);
            addPixels(c, _mm512_maskz_loadu_epi32(valid, row + int64_t{4} * x), valid, count, need, tally);
        }
    }
    if (c.staged > 0) {
        while (c.staged < 16) c.stage[c.staged++] = _mm512_set1_epi32(-1);
        step(c, tally);
    }
    flush(c, tally);
    tally.low = lowestByte(c.low);
    tally.high = highestByte(c.high);
}

// ---- mapping

struct Table {
    __m512i quarter[4];  // the 256 entries, 64 to a register
};

Table load(const uint8_t (&table)[256]) {
    Table t;
    for (int i = 0; i < 4; ++i) t.quarter[i] = _mm512_loadu_si512(table + 64 * i);
    return t;
}

inline __m512i lookUp(const Table& t, __m512i v) {
    const __m512i low = _mm512_permutex2var_epi8(t.quarter[0], v, t.quarter[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.quarter[2], v, t.quarter[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

// Maps `bytes` bytes of every row; the bytes that `keep` marks (repeating every
// 64 bytes, which rows of whole pixels respect) are copied instead.
void mapRows(const FramePlane& src, const FramePlane& dst, int64_t bytes, int32_t rows,
             const uint8_t (&table)[256], uint64_t keep) {
    const Table t = load(table);
    const __mmask64 kept = _cvtu64_mask64(keep);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = src.data + static_cast<ptrdiff_t>(y) * src.pitch;
        uint8_t* out = dst.data + static_cast<ptrdiff_t>(y) * dst.pitch;
        int64_t x = 0;
        for (; x + 64 <= bytes; x += 64) {
            const __m512i v = _mm512_loadu_si512(in + x);
            _mm512_storeu_si512(out + x, _mm512_mask_mov_epi8(lookUp(t, v), kept, v));
        }
        if (x < bytes) {
            const __mmask64 valid = _cvtu64_mask64((uint64_t{1} << (bytes - x)) - 1);
            const __m512i v = _mm512_maskz_loadu_epi8(valid, in + x);
            _mm512_mask_storeu_epi8(out + x, valid, _mm512_mask_mov_epi8(lookUp(t, v), kept, v));
        }
    }
}

void mapPlane(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
              const uint8_t (&table)[256]) {
    mapRows(src, dst, width, rows, table, 0);
}

void mapXrgb(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
             const uint8_t (&table)[256]) {
    mapRows(src, dst, int64_t{4} * width, rows, table, ~colourBytes);
}

}  // namespace

extern const KernelSet avx512Kernels;
const KernelSet avx512Kernels = {"avx512", countPlane, countXrgb, mapPlane, mapXrgb, reference::copyRows};

}  // namespace lumaglide::kernels
