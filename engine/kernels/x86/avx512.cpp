// The kernels for AVX-512 BW with VBMI, built with those instructions enabled
// for this file alone and run only where the CPU has them.
//
// Counting: each sample's scene bin (its level shifted right by three) becomes
// a one-hot 32-bit word, 1 << bin, in one of the sixteen dword lanes: the
// dword is shifted so that the bin of the byte wanted lies in its low five
// bits, and a two-table dword permute, which reads only those five bits,
// looks the word up. A Harley-Seal tree of carry-save adders sums sixteen
// such vectors at a time into bit-sliced counters, so that every bit position
// of every lane counts how often that bin came up there; a second tree takes
// the first one's carries sixteen at a time. The counters are turned into bin
// counts every 4080 steps, before their top plane can overflow, and at the
// end. The lowest and highest level come from byte-wise min and max, the
// level sum from sums of absolute differences against zero (planes) or 32-bit
// lane sums (XRGB). Row ends use masked loads, so no byte beyond a row is
// read; the samples the mask leaves out read as zero, are counted in bin 0
// like the zeros that fill the last step, and are taken off bin 0 at the end.
//
// Mapping: vpermi2b looks 64 bytes up in two 128-byte halves of the table at
// once; the level's top bit picks the half. Masked stores at the row ends
// write no byte beyond a row; XRGB keeps byte 3 through a byte mask.
//
// Counting and mapping prefetch the samples about 4 KiB ahead, within the
// rows, so that memory keeps up with the arithmetic.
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

constexpr int highPlanes = 8;                                // bit-sliced planes above the two adder trees
constexpr int stepsPerFlush = 16 * ((1 << highPlanes) - 1);  // steps before the top plane could overflow

// The four bit-sliced planes of a Harley-Seal tree of carry-save adders.
struct AdderTree {
    __m512i ones, twos, fours, eights;
};

// How many one-hot words fed in had each bit set, per bit and dword lane. The
// first tree takes sixteen one-hot vectors per step; its carries, worth
// sixteen each, wait until sixteen of them feed the second tree, whose carries
// ripple into the high planes. Plane k of the sixteen weighs 2^k.
struct BitCounter {
    AdderTree first;     // weights 1, 2, 4, 8
    AdderTree second;    // weights 16, 32, 64, 128
    __m512i high[highPlanes];  // weights 256 up to 32768
    __m512i carries[16];       // carries out of the first tree, waiting for the second
    int waiting;         // how many carries wait
};

void clear(AdderTree& t) { t.ones = t.twos = t.fours = t.eights = _mm512_setzero_si512(); }

void clear(BitCounter& c) {
    clear(c.first);
    clear(c.second);
    for (__m512i& h : c.high) h = _mm512_setzero_si512();
    c.waiting = 0;
}

// One full adder over three vectors: sum and carry in every bit.
inline void csa(__m512i& carry, __m512i& sum, __m512i a, __m512i b, __m512i c) {
    sum = _mm512_ternarylogic_epi32(a, b, c, 0x96);
    carry = _mm512_ternarylogic_epi32(a, b, c, 0xE8);
}

// How many dword lanes of v have bit j set.
uint32_t lanesWithBit(__m512i v, int j) {
    const __mmask16 set = _mm512_test_epi32_mask(v, _mm512_set1_epi32(int32_t(1u << j)));
    return static_cast<uint32_t>(__builtin_popcount(_cvtmask16_u32(set)));
}

// Adds sixteen vectors, in(0) .. in(15), to the tree and gives its carry out,
// worth sixteen. The planes are worked on as locals so that they stay in registers.
template <class In>
inline __m512i addSixteen(AdderTree& t, In in) {
    __m512i ones = t.ones, twos = t.twos, fours = t.fours, eights = t.eights;
    __m512i twosA, twosB, foursA, foursB, eightsA, eightsB, sixteens;
    csa(twosA, ones, ones, in(0), in(1));
    csa(twosB, ones, ones, in(2), in(3));
    csa(foursA, twos, twos, twosA, twosB);
    csa(twosA, ones, ones, in(4), in(5));
    csa(twosB, ones, ones, in(6), in(7));
    csa(foursB, twos, twos, twosA, twosB);
    csa(eightsA, fours, fours, foursA, foursB);
    csa(twosA, ones, ones, in(8), in(9));
    csa(twosB, ones, ones, in(10), in(11));
    csa(foursA, twos, twos, twosA, twosB);
    csa(twosA, ones, ones, in(12), in(13));
    csa(twosB, ones, ones, in(14), in(15));
    csa(foursB, twos, twos, twosA, twosB);
    csa(eightsB, fours, fours, foursA, foursB);
    csa(sixteens, eights, eights, eightsA, eightsB);
    t = {ones, twos, fours, eights};
    return sixteens;
}

// Feeds the waiting carries (zeros where fewer than sixteen wait) to the
// second tree and its carry into the high planes.
void carryOver(BitCounter& c) {
    while (c.waiting < 16) c.carries[c.waiting++] = _mm512_setzero_si512();
    __m512i carry = addSixteen(c.second, [&](int i) { return c.carries[i]; });
#pragma GCC unroll 8
    for (__m512i& h : c.high) {
        const __m512i next = _mm512_and_si512(h, carry);
        h = _mm512_xor_si512(h, carry);
        carry = next;
    }
    c.waiting = 0;
}

// Adds sixteen one-hot vectors, in(0) .. in(15).
template <class In>
inline void addOneHots(BitCounter& c, In in) {
    c.carries[c.waiting++] = addSixteen(c.first, in);
    if (c.waiting == 16) carryOver(c);
}

// Adds the counts held in the planes to the bins and clears the planes.
void flushInto(BitCounter& c, uint32_t (&bins)[32]) {
    if (c.waiting > 0) carryOver(c);
    __m512i planes[8 + highPlanes] = {c.first.ones,  c.first.twos,  c.first.fours,  c.first.eights,
                                      c.second.ones, c.second.twos, c.second.fours, c.second.eights};
    for (int k = 0; k < highPlanes; ++k) planes[8 + k] = c.high[k];
    for (int k = 0; k < 8 + highPlanes; ++k)
        for (int j = 0; j < 32; ++j) bins[j] += lanesWithBit(planes[k], j) << k;
    clear(c);
}

// The row whose samples to prefetch while row y is worked on: far enough
// ahead (about 4 KiB) that memory keeps up, inside the rows given, or null.
// Only bytes of that row within its width are prefetched.
inline const uint8_t* rowAhead(const FramePlane& plane, int32_t y, int32_t rows, int64_t rowBytes) {
    const int32_t ahead = rowBytes >= 4096 ? 1 : static_cast<int32_t>(4096 / (rowBytes > 0 ? rowBytes : 1)) + 1;
    return rows - y > ahead ? plane.data + static_cast<ptrdiff_t>(y + ahead) * plane.pitch : nullptr;
}

inline void prefetch(const uint8_t* ahead, int64_t x) {
    if (ahead) _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
}

// The one-hot word of the bin of byte `b` of every dword: the dword shifted so
// that the bin lies in its low five bits, whatever lies above them, picks
// 1 << bin from the 32 words of two registers.
inline __m512i oneHot(__m512i samples, int b) {
    const __m512i lowBits = _mm512_set_epi32(1 << 15, 1 << 14, 1 << 13, 1 << 12, 1 << 11, 1 << 10, 1 << 9, 1 << 8,
                                             1 << 7, 1 << 6, 1 << 5, 1 << 4, 1 << 3, 1 << 2, 1 << 1, 1 << 0);
    const __m512i highBits = _mm512_slli_epi32(lowBits, 16);
    return _mm512_permutex2var_epi32(lowBits, _mm512_srli_epi32(samples, 3 + 8 * b), highBits);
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

// Adds four staged vectors of samples (sixteen one-hot vectors, one per byte
// of each dword) to the counter.
void stepPlane(BitCounter& counter, const __m512i (&stage)[4]) {
    addOneHots(counter, [&](int i) { return oneHot(stage[i >> 2], i & 3); });
}

void countPlane(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, PlaneTally& tally) {
    if (need == TallyHistogram) {
        reference::countPlane(plane, width, rows, need, tally);
        return;
    }
    std::memset(&tally, 0, sizeof tally);
    BitCounter counter;
    clear(counter);
    __m512i stage[4];  // samples waiting for the next step
    int staged = 0, steps = 0;
    uint32_t zerosAdded = 0;  // zeros counted in bin 0 that stand for no sample (modulo 2^32, as the bins)
    __m512i low = _mm512_set1_epi8(-1), high = _mm512_setzero_si512();
    __m512i sum = _mm512_setzero_si512();  // four-lane sums of levels, in 64 bits
    const auto add = [&](__m512i p, __mmask64 valid) {
        low = _mm512_mask_min_epu8(low, valid, low, p);
        high = _mm512_mask_max_epu8(high, valid, high, p);
        if (need == TallySum) sum = _mm512_add_epi64(sum, _mm512_sad_epu8(p, _mm512_setzero_si512()));
        stage[staged++] = p;
        if (staged == 4) {
            stepPlane(counter, stage);
            staged = 0;
            if (++steps == stepsPerFlush) flushInto(counter, tally.sceneBins), steps = 0;
        }
    };
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
        const uint8_t* ahead = rowAhead(plane, y, rows, width);
        int32_t x = 0;
        for (; x + 64 <= width; x += 64) {
            prefetch(ahead, x);
            add(_mm512_loadu_si512(row + x), ~__mmask64{0});
        }
        if (x < width) {
            const __mmask64 valid = _cvtu64_mask64((uint64_t{1} << (width - x)) - 1);
            add(_mm512_maskz_loadu_epi8(valid, row + x), valid);
            zerosAdded += static_cast<uint32_t>(64 - (width - x));
        }
    }
    if (staged > 0) {
        zerosAdded += static_cast<uint32_t>(64 * (4 - staged));
        while (staged < 4) stage[staged++] = _mm512_setzero_si512();
        stepPlane(counter, stage);
    }
    flushInto(counter, tally.sceneBins);
    tally.sceneBins[0] -= zerosAdded;
    tally.low = lowestByte(low);
    tally.high = highestByte(high);
    if (need == TallySum) {
        uint64_t q[8];
        _mm512_storeu_si512(q, sum);
        for (uint64_t s : q) tally.levelSum += s;
    }
}

// ---- XRGB pixels

constexpr uint64_t colourBytes = 0x7777777777777777u;  // bytes 0, 1, 2 of every pixel

// Adds sixteen staged vectors of pixels to the counter of each channel.
// Unrolled, so that the three channels' independent adder chains interleave.
void stepXrgb(BitCounter (&counters)[3], const __m512i (&stage)[16]) {
#pragma GCC unroll 3
    for (int ch = 0; ch < 3; ++ch) addOneHots(counters[ch], [&](int i) { return oneHot(stage[i], ch); });
}

// Counts four levels, one in each of four tables.
inline void countLevels(uint32_t (&tables)[4][256], const uint8_t* levels) {
    ++tables[0][levels[0]], ++tables[1][levels[1]], ++tables[2][levels[2]], ++tables[3][levels[3]];
}

// The count for one value of `need`, so that the loop carries no test of it.
template <LevelTally need>
void countXrgbFor(const FramePlane& plane, int32_t width, int32_t rows, XrgbTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    BitCounter counters[3];  // per channel B, G, R
    for (BitCounter& b : counters) clear(b);
    __m512i stage[16];       // pixels waiting for the next step
    int staged = 0, steps = 0;
    uint32_t zerosAdded = 0;  // zero pixels counted in bin 0 that stand for no pixel (modulo 2^32, as the bins)
    // Byte-wise lowest and highest B, G, R (byte 3 stays 255 and 0), and per
    // pixel lane the brightest channel summed since the last flush.
    __m512i low = _mm512_set1_epi8(-1), high = _mm512_setzero_si512(), sum = _mm512_setzero_si512();
    // Pixels per level of their brightest channel (TallyHistogram), four pixels
    // in turn to four tables, so that runs of one level do not wait on their
    // own previous increment.
    uint32_t brightest[4][256] = {};
    const auto flush = [&] {
        for (int ch = 0; ch < 3; ++ch) flushInto(counters[ch], tally.sceneBins[ch]);
        tally.brightestSum += sumOfDwords(sum);
        sum = _mm512_setzero_si512();
        steps = 0;
    };
    const auto add = [&](__m512i p, __mmask64 colours, int count) {
        low = _mm512_mask_min_epu8(low, colours, low, p);
        high = _mm512_mask_max_epu8(high, colours, high, p);
        if (need != TallyNone) {
            // Byte 0 of max(p, p >> 8) is max(B, G), byte 1 max(G, R); their
            // max lands in byte 0, the rest of every dword is cleared.
            const __m512i pairs = _mm512_max_epu8(p, _mm512_srli_epi32(p, 8));
            const __m512i m = _mm512_maskz_max_epu8(_cvtu64_mask64(0x1111111111111111u), pairs,
                                                    _mm512_srli_epi32(pairs, 8));
            if (need == TallySum) {
                sum = _mm512_add_epi32(sum, m);
            } else {
                uint8_t levels[16];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(levels), _mm512_cvtepi32_epi8(m));
                int i = 0;
                if (count == 16)  // a whole vector: a fixed loop the compiler unrolls
                    for (; i < 16; i += 4) countLevels(brightest, levels + i);
                for (; i + 4 <= count; i += 4) countLevels(brightest, levels + i);
                for (; i < count; ++i) ++brightest[0][levels[i]];
            }
        }
        stage[staged++] = p;
        if (staged == 16) {
            stepXrgb(counters, stage);
            staged = 0;
            if (++steps == stepsPerFlush) flush();
        }
    };
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
        const uint8_t* ahead = rowAhead(plane, y, rows, int64_t{4} * width);
        int32_t x = 0;
        // Two vectors a turn: about a tenth faster than one, more gains nothing.
#pragma GCC unroll 2
        for (; x + 16 <= width; x += 16) {
            prefetch(ahead, int64_t{4} * x);
            add(_mm512_loadu_si512(row + int64_t{4} * x), _cvtu64_mask64(colourBytes), 16);
        }
        if (x < width) {
            const int count = width - x;
            const __mmask16 valid = _cvtu32_mask16((1u << count) - 1);
            const __mmask64 colours = _cvtu64_mask64(colourBytes & ((uint64_t{1} << (4 * count)) - 1));
            add(_mm512_maskz_loadu_epi32(valid, row + int64_t{4} * x), colours, count);
            zerosAdded += static_cast<uint32_t>(16 - count);
        }
    }
    if (staged > 0) {
        zerosAdded += static_cast<uint32_t>(16 * (16 - staged));
        while (staged < 16) stage[staged++] = _mm512_setzero_si512();
        stepXrgb(counters, stage);
    }
    flush();
    for (uint32_t (&bins)[32] : tally.sceneBins) bins[0] -= zerosAdded;
    if (need == TallyHistogram)
        for (int i = 0; i < 256; ++i)
            tally.brightestLevels[i] = brightest[0][i] + brightest[1][i] + brightest[2][i] + brightest[3][i];
    tally.low = lowestByte(low);
    tally.high = highestByte(high);
}

void countXrgb(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally) {
    switch (need) {
        case TallyNone: return countXrgbFor<TallyNone>(plane, width, rows, tally);
        case TallySum: return countXrgbFor<TallySum>(plane, width, rows, tally);
        case TallyHistogram: return countXrgbFor<TallyHistogram>(plane, width, rows, tally);
    }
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
        const uint8_t* ahead = rowAhead(src, y, rows, bytes);
        int64_t x = 0;
        for (; x + 64 <= bytes; x += 64) {
            prefetch(ahead, x);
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
