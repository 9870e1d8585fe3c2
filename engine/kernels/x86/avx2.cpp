// The kernels for AVX2, built with those instructions enabled for this file
// alone and run only where the CPU has them.
//
// Counting works as in the AVX-512 set: one-hot 32-bit words of the scene
// bins, summed sixteen vectors at a time by a Harley-Seal tree of carry-save
// adders into bit-sliced counters, turned into bin counts every 255 steps and
// at the end; byte-wise min and max give the lowest and highest level, sums of
// absolute differences or 32-bit lane sums the level sum. AVX2 has no masked
// byte loads, so the samples after the last whole vector of a row are counted
// one by one.
//
// Mapping: vpshufb looks 32 bytes up in 16-entry tables. For levels below 128,
// step i (0..7) looks the level minus 16 i up in a table holding the
// difference (xor) between rows i and i - 1 of the 256-entry table; vpshufb
// gives zero wherever the index has its top bit set, which is the case exactly
// for the rows above the level's own, so the xor of the steps is the level's
// entry. Levels of 128 and up do the same over rows 8..15, and the level's top
// bit picks which of the two results it takes.
//
// Nothing here is shared with code built without these instructions: every
// helper has internal linkage and no inline function of a shared header is used.
#include <immintrin.h>

#include <cstring>

#include "engine/kernels/kernels.h"

namespace lumaglide::kernels {
namespace {

constexpr int highPlanes = 8;                         // bit-sliced planes above the adder tree
constexpr int stepsPerFlush = (1 << highPlanes) - 1;  // steps before those planes could overflow

// How many one-hot words fed in had each bit set, per bit and dword lane.
struct BitCounter {
    __m256i ones, twos, fours, eights;  // the planes inside the adder tree, weights 1, 2, 4, 8
    __m256i high[highPlanes];           // plane k weighs 16 << k
};

void clear(BitCounter& c) {
    c.ones = c.twos = c.fours = c.eights = _mm256_setzero_si256();
    for (__m256i& h : c.high) h = _mm256_setzero_si256();
}

// One full adder over three vectors: sum and carry in every bit.
inline void csa(__m256i& carry, __m256i& sum, __m256i a, __m256i b, __m256i c) {
    const __m256i u = _mm256_xor_si256(a, b);
    sum = _mm256_xor_si256(u, c);
    carry = _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(u, c));
}

// Adds sixteen one-hot vectors, in(0) .. in(15).
template <class In>
inline void addSixteen(BitCounter& c, In in) {
    __m256i twosA, twosB, foursA, foursB, eightsA, eightsB, sixteens;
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
    for (__m256i& h : c.high) {
        const __m256i carry = _mm256_and_si256(h, sixteens);
        h = _mm256_xor_si256(h, sixteens);
        sixteens = carry;
    }
}

// Adds the counts held in the planes to the bins and clears the planes.
void flushInto(BitCounter& c, uint32_t (&bins)[32]) {
    const __m256i* planes[4 + highPlanes] = {&c.ones, &c.twos, &c.fours, &c.eights};
    for (int k = 0; k < highPlanes; ++k) planes[4 + k] = &c.high[k];
    for (int k = 0; k < 4 + highPlanes; ++k)
        for (int j = 0; j < 32; ++j) {
            const __m256i top = _mm256_sllv_epi32(*planes[k], _mm256_set1_epi32(31 - j));
            const int set = _mm256_movemask_ps(_mm256_castsi256_ps(top));
            bins[j] += static_cast<uint32_t>(__builtin_popcount(static_cast<unsigned>(set))) << k;
        }
    clear(c);
}

// Shuffle controls that move byte `b` of every dword to its bottom and clear the rest.
__m256i bytePick(int b) {
    const int z = int(0x80808000u);
    return _mm256_setr_epi32(z | b, z | (4 + b), z | (8 + b), z | (12 + b), z | b, z | (4 + b), z | (8 + b),
                             z | (12 + b));
}

// Per byte: its level shifted right by three.
inline __m256i binsOf(__m256i p) {
    return _mm256_and_si256(_mm256_srli_epi16(p, 3), _mm256_set1_epi8(0x1F));
}

inline __m256i oneHot(__m256i bins, __m256i pick) {
    return _mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_shuffle_epi8(bins, pick));
}

uint8_t lowestByte(__m256i v, uint8_t m) {
    uint8_t b[32];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), v);
    for (uint8_t x : b) m = x < m ? x : m;
    return m;
}

uint8_t highestByte(__m256i v, uint8_t m) {
    uint8_t b[32];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), v);
    for (uint8_t x : b) m = x > m ? x : m;
    return m;
}

template <class T, int N>
uint64_t sumOf(__m256i v) {
    T d[N];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
    uint64_t s = 0;
    for (T x : d) s += x;
    return s;
}

// ---- one 8-bit plane

struct PlaneCounter {
    BitCounter counter;
    __m256i stage[4];   // bins of samples waiting for the next step; 255 where there is no sample
    int staged;
    int steps;          // steps since the last flush
    __m256i low, high;  // byte-wise lowest and highest level of the vector part
    __m256i sum;        // four-lane sums of levels, in 64 bits
};

void step(PlaneCounter& c, PlaneTally& tally) {
    const __m256i pick[4] = {bytePick(0), bytePick(1), bytePick(2), bytePick(3)};
    addSixteen(c.counter, [&](int i) { return oneHot(c.stage[i >> 2], pick[i & 3]); });
    c.staged = 0;
    if (++c.steps == stepsPerFlush) {
        flushInto(c.counter, tally.sceneBins);
        c.steps = 0;
    }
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
    c.low = _mm256_set1_epi8(-1);
    c.high = c.sum = _mm256_setzero_si256();
    uint8_t low = 255, high = 0;  // of the samples counted one by one
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
        int32_t x = 0;
        for (; x + 32 <= width; x += 32) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
            c.low = _mm256_min_epu8(c.low, p);
            c.high = _mm256_max_epu8(c.high, p);
            if (need == TallySum) c.sum = _mm256_add_epi64(c.sum, _mm256_sad_epu8(p, _mm256_setzero_si256()));
            c.stage[c.staged++] = binsOf(p);
            if (c.staged == 4) step(c, tally);
        }
        for (; x < width; ++x) {
            const uint8_t v = row[x];
            ++tally.sceneBins[v >> 3];
            low = v < low ? v : low;
            high = v > high ? v : high;
            if (need == TallySum) tally.levelSum += v;
        }
    }
    if (c.staged > 0) {
        while (c.staged < 4) c.stage[c.staged++] = _mm256_set1_epi8(-1);
        step(c, tally);
    }
    flushInto(c.counter, tally.sceneBins);
    tally.low = lowestByte(c.low, low);
    tally.high = highestByte(c.high, high);
    if (need == TallySum) tally.levelSum += sumOf<uint64_t, 4>(c.sum);
}

// ---- XRGB pixels

struct XrgbCounter {
    BitCounter counter[3];  // per channel B, G, R
    __m256i stage[16];      // bins of pixels waiting for the next step
    int staged;
    int steps;              // steps since the last flush
    __m256i low, high;      // byte-wise lowest and highest B, G, R of the vector part
    __m256i sum;            // per pixel lane: brightest channel summed since the last flush
};

void flush(XrgbCounter& c, XrgbTally& tally) {
    for (int ch = 0; ch < 3; ++ch) flushInto(c.counter[ch], tally.sceneBins[ch]);
    tally.brightestSum += sumOf<uint32_t, 8>(c.sum);
    c.sum = _mm256_setzero_si256();
    c.steps = 0;
}

void step(XrgbCounter& c, XrgbTally& tally) {
    for (int ch = 0; ch < 3; ++ch) {
        const __m256i pick = bytePick(ch);
        addSixteen(c.counter[ch], [&](int i) { return oneHot(c.stage[i], pick); });
    }
    c.staged = 0;
    if (++c.steps == stepsPerFlush) flush(c, tally);
}

void countXrgb(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    XrgbCounter c;
    for (BitCounter& b : c.counter) clear(b);
    c.staged = c.steps = 0;
    c.low = _mm256_set1_epi8(-1);
    c.high = c.sum = _mm256_setzero_si256();
    const __m256i xBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
    uint8_t low = 255, high = 0;  // of the pixels counted one by one
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + int64_t{4} * x));
            c.low = _mm256_min_epu8(c.low, _mm256_or_si256(p, xBytes));
            c.high = _mm256_max_epu8(c.high, _mm256_andnot_si256(xBytes, p));
            if (need != TallyNone) {
                __m256i m = _mm256_max_epu8(p, _mm256_srli_epi32(p, 8));
                m = _mm256_max_epu8(m, _mm256_srli_epi32(p, 16));
                m = _mm256_and_si256(m, _mm256_set1_epi32(0xFF));
                if (need == TallySum) {
                    c.sum = _mm256_add_epi32(c.sum, m);
                } else {
                    uint32_t levels[8];
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels), m);
                    for (uint32_t level : levels) ++tally.brightestLevels[level];
                }
            }
            c.stage[c.staged++] = binsOf(p);
            if (c.staged == 16) step(c, tally);
        }
        for (const uint8_t* p = row + int64_t{4} * x; x < width; ++x, p += 4) {
            const uint8_t b = p[0], g = p[1], r = p[2];
            ++tally.sceneBins[0][b >> 3];
            ++tally.sceneBins[1][g >> 3];
            ++tally.sceneBins[2][r >> 3];
            uint8_t lo = b < g ? b : g, m = b > g ? b : g;
            lo = lo < r ? lo : r;
            m = m > r ? m : r;
            low = lo < low ? lo : low;
            high = m > high ? m : high;
            if (need == TallySum) tally.brightestSum += m;
            if (need == TallyHistogram) ++tally.brightestLevels[m];
        }
    }
    if (c.staged > 0) {
        while (c.staged < 16) c.stage[c.staged++] = _mm256_set1_epi32(-1);
        step(c, tally);
    }
    flush(c, tally);
    tally.low = lowestByte(c.low, low);
    tally.high = highestByte(c.high, high);
}

// ---- mapping

// Rows i and i - 1 of the 256-entry table, xor-ed; row 0 and row 8 as they are.
struct Table {
    __m256i step[16];
    uint8_t entries[256];  // for the bytes after the last whole vector
};

void load(Table& t, const uint8_t (&table)[256]) {
    for (int i = 0; i < 16; ++i) {
        uint8_t d[16];
        for (int lo = 0; lo < 16; ++lo)
            d[lo] = static_cast<uint8_t>(table[16 * i + lo] ^ (i % 8 == 0 ? 0 : table[16 * (i - 1) + lo]));
        t.step[i] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)));
    }
    std::memcpy(t.entries, table, 256);
}

inline __m256i lookUp(const Table& t, __m256i v) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i index = v;
    __m256i low = _mm256_shuffle_epi8(t.step[0], index);
    for (int i = 1; i < 8; ++i) {
        index = _mm256_sub_epi8(index, sixteen);
        low = _mm256_xor_si256(low, _mm256_shuffle_epi8(t.step[i], index));
    }
    index = _mm256_sub_epi8(index, sixteen);
    __m256i high = _mm256_shuffle_epi8(t.step[8], index);
    for (int i = 9; i < 16; ++i) {
        index = _mm256_sub_epi8(index, sixteen);
        high = _mm256_xor_si256(high, _mm256_shuffle_epi8(t.step[i], index));
    }
    return _mm256_blendv_epi8(low, high, v);
}

// Maps `bytes` bytes of every row; every fourth byte (from byte 3) is copied
// instead when `keepFourth` is set.
void mapRows(const FramePlane& src, const FramePlane& dst, int64_t bytes, int32_t rows,
             const uint8_t (&table)[256], bool keepFourth) {
    Table t;
    load(t, table);
    const __m256i kept = keepFourth ? _mm256_set1_epi32(int32_t(0x80000000u)) : _mm256_setzero_si256();
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = src.data + static_cast<ptrdiff_t>(y) * src.pitch;
        uint8_t* out = dst.data + static_cast<ptrdiff_t>(y) * dst.pitch;
        int64_t x = 0;
        for (; x + 32 <= bytes; x += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_blendv_epi8(lookUp(t, v), v, kept));
        }
        for (; x < bytes; ++x) out[x] = keepFourth && (x & 3) == 3 ? in[x] : t.entries[in[x]];
    }
}

void mapPlane(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
              const uint8_t (&table)[256]) {
    mapRows(src, dst, width, rows, table, false);
}

void mapXrgb(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
             const uint8_t (&table)[256]) {
    mapRows(src, dst, int64_t{4} * width, rows, table, true);
}

}  // namespace

extern const KernelSet avx2Kernels;
const KernelSet avx2Kernels = {"avx2", countPlane, countXrgb, mapPlane, mapXrgb, reference::copyRows};

}  // namespace lumaglide::kernels
