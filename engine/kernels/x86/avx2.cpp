// The kernels for AVX2, built with those instructions enabled for this file
// alone and run only where the CPU has them.
//
// Counting works as in the AVX-512 set: one-hot 32-bit words of the scene
// bins, summed sixteen vectors at a time by a Harley-Seal tree of carry-save
// adders (and its carries by a second tree) into bit-sliced counters, turned
// into bin counts every 4080 steps and at the end; byte-wise min and max give
// the lowest and highest level, sums of absolute differences or 32-bit lane
// sums the level sum. AVX2 has no masked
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
// Counting and mapping prefetch the samples about 4 KiB ahead, within the
// rows, so that memory keeps up with the arithmetic.
//
// Nothing here is shared with code built without these instructions: every
// helper has internal linkage and no inline function of a shared header is used.
#include <immintrin.h>

#include <cstring>

#include "engine/kernels/kernels.h"

namespace lumaglide::kernels {
namespace {

constexpr int highPlanes = 8;                                // bit-sliced planes above the two adder trees
constexpr int stepsPerFlush = 16 * ((1 << highPlanes) - 1);  // steps before the top plane could overflow

// The four bit-sliced planes of a Harley-Seal tree of carry-save adders.
struct AdderTree {
    __m256i ones, twos, fours, eights;
};

// How many one-hot words fed in had each bit set, per bit and dword lane. The
// first tree takes sixteen one-hot vectors per step; its carries, worth
// sixteen each, wait until sixteen of them feed the second tree, whose carries
// ripple into the high planes. Plane k of the sixteen weighs 2^k.
struct BitCounter {
    AdderTree first;     // weights 1, 2, 4, 8
    AdderTree second;    // weights 16, 32, 64, 128
    __m256i high[highPlanes];  // weights 256 up to 32768
    __m256i carries[16];       // carries out of the first tree, waiting for the second
    int waiting;         // how many carries wait
};

void clear(AdderTree& t) { t.ones = t.twos = t.fours = t.eights = _mm256_setzero_si256(); }

void clear(BitCounter& c) {
    clear(c.first);
    clear(c.second);
    for (__m256i& h : c.high) h = _mm256_setzero_si256();
    c.waiting = 0;
}

// One full adder over three vectors: sum and carry in every bit.
inline void csa(__m256i& carry, __m256i& sum, __m256i a, __m256i b, __m256i c) {
    const __m256i u = _mm256_xor_si256(a, b);
    sum = _mm256_xor_si256(u, c);
    carry = _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(u, c));
}

// How many dword lanes of v have bit j set.
uint32_t lanesWithBit(__m256i v, int j) {
    const __m256i top = _mm256_sllv_epi32(v, _mm256_set1_epi32(31 - j));
    return static_cast<uint32_t>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(top)))));
}

// Adds sixteen vectors, in(0) .. in(15), to the tree and gives its carry out,
// worth sixteen. The planes are worked on as locals so that they stay in registers.
template <class In>
inline __m256i addSixteen(AdderTree& t, In in) {
    __m256i ones = t.ones, twos = t.twos, fours = t.fours, eights = t.eights;
    __m256i twosA, twosB, foursA, foursB, eightsA, eightsB, sixteens;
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
    while (c.waiting < 16) c.carries[c.waiting++] = _mm256_setzero_si256();
    __m256i carry = addSixteen(c.second, [&](int i) { return c.carries[i]; });
    for (__m256i& h : c.high) {
        const __m256i next = _mm256_and_si256(h, carry);
        h = _mm256_xor_si256(h, carry);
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
    __m256i planes[8 + highPlanes] = {c.first.ones,  c.first.twos,  c.first.fours,  c.first.eights,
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

// One prefetch per 64-byte line: every other 32-byte step.
inline void prefetch(const uint8_t* ahead, int64_t x) {
    if (ahead && (x & 63) == 0) _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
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

// Adds four staged vectors of bins (sixteen one-hot vectors, one per byte of
// each dword) to the counter.
void stepPlane(BitCounter& counter, const __m256i (&stage)[4]) {
    const __m256i pick[4] = {bytePick(0), bytePick(1), bytePick(2), bytePick(3)};
    addOneHots(counter, [&](int i) { return oneHot(stage[i >> 2], pick[i & 3]); });
}

void countPlane(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, PlaneTally& tally) {
    if (need == TallyHistogram) {
        reference::countPlane(plane, width, rows, need, tally);
        return;
    }
    std::memset(&tally, 0, sizeof tally);
    BitCounter counter;
    clear(counter);
    __m256i stage[4];  // bins of samples waiting for the next step
    int staged = 0, steps = 0;
    __m256i low = _mm256_set1_epi8(-1), high = _mm256_setzero_si256();  // of the vector part
    __m256i sum = _mm256_setzero_si256();  // four-lane sums of levels, in 64 bits
    uint8_t lowOne = 255, highOne = 0;     // of the samples counted one by one
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
        const uint8_t* ahead = rowAhead(plane, y, rows, width);
        int32_t x = 0;
        for (; x + 32 <= width; x += 32) {
            prefetch(ahead, x);
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
            low = _mm256_min_epu8(low, p);
            high = _mm256_max_epu8(high, p);
            if (need == TallySum) sum = _mm256_add_epi64(sum, _mm256_sad_epu8(p, _mm256_setzero_si256()));
            stage[staged++] = binsOf(p);
            if (staged == 4) {
                stepPlane(counter, stage);
                staged = 0;
                if (++steps == stepsPerFlush) flushInto(counter, tally.sceneBins), steps = 0;
            }
        }
        for (; x < width; ++x) {
            const uint8_t v = row[x];
            ++tally.sceneBins[v >> 3];
            lowOne = v < lowOne ? v : lowOne;
            highOne = v > highOne ? v : highOne;
            if (need == TallySum) tally.levelSum += v;
        }
    }
    if (staged > 0) {
        while (staged < 4) stage[staged++] = _mm256_set1_epi8(-1);
        stepPlane(counter, stage);
    }
    flushInto(counter, tally.sceneBins);
    tally.low = lowestByte(low, lowOne);
    tally.high = highestByte(high, highOne);
    if (need == TallySum) tally.levelSum += sumOf<uint64_t, 4>(sum);
}

// ---- XRGB pixels

// Adds sixteen staged vectors of bins to the counter of each channel.
void stepXrgb(BitCounter (&counters)[3], const __m256i (&stage)[16]) {
    for (int ch = 0; ch < 3; ++ch) {
        const __m256i pick = bytePick(ch);
        addOneHots(counters[ch], [&](int i) { return oneHot(stage[i], pick); });
    }
}

void countXrgb(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally) {
    std::memset(&tally, 0, sizeof tally);
    BitCounter counters[3];  // per channel B, G, R
    for (BitCounter& b : counters) clear(b);
    __m256i stage[16];       // bins of pixels waiting for the next step
    int staged = 0, steps = 0;
    // Of the vector part: byte-wise lowest and highest B, G, R (byte 3 stays
    // 255 and 0), and per pixel lane the brightest channel summed since the last flush.
    __m256i low = _mm256_set1_epi8(-1), high = _mm256_setzero_si256(), sum = _mm256_setzero_si256();
    uint8_t lowOne = 255, highOne = 0;  // of the pixels counted one by one
    const __m256i xBytes = _mm256_set1_epi32(int32_t(0xFF000000u));
    const auto flush = [&] {
        for (int ch = 0; ch < 3; ++ch) flushInto(counters[ch], tally.sceneBins[ch]);
        tally.brightestSum += sumOf<uint32_t, 8>(sum);
        sum = _mm256_setzero_si256();
        steps = 0;
    };
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = plane.data + static_cast<ptrdiff_t>(y) * plane.pitch;
        const uint8_t* ahead = rowAhead(plane, y, rows, int64_t{4} * width);
        int32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            prefetch(ahead, int64_t{4} * x);
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + int64_t{4} * x));
            low = _mm256_min_epu8(low, _mm256_or_si256(p, xBytes));
            high = _mm256_max_epu8(high, _mm256_andnot_si256(xBytes, p));
            if (need != TallyNone) {
                __m256i m = _mm256_max_epu8(p, _mm256_srli_epi32(p, 8));
                m = _mm256_max_epu8(m, _mm256_srli_epi32(p, 16));
                m = _mm256_and_si256(m, _mm256_set1_epi32(0xFF));
                if (need == TallySum) {
                    sum = _mm256_add_epi32(sum, m);
                } else {
                    uint32_t levels[8];
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels), m);
                    for (uint32_t level : levels) ++tally.brightestLevels[level];
                }
            }
            stage[staged++] = binsOf(p);
            if (staged == 16) {
                stepXrgb(counters, stage);
                staged = 0;
                if (++steps == stepsPerFlush) flush();
            }
        }
        for (const uint8_t* p = row + int64_t{4} * x; x < width; ++x, p += 4) {
            const uint8_t b = p[0], g = p[1], r = p[2];
            ++tally.sceneBins[0][b >> 3];
            ++tally.sceneBins[1][g >> 3];
            ++tally.sceneBins[2][r >> 3];
            uint8_t lo = b < g ? b : g, m = b > g ? b : g;
            lo = lo < r ? lo : r;
            m = m > r ? m : r;
            lowOne = lo < lowOne ? lo : lowOne;
            highOne = m > highOne ? m : highOne;
            if (need == TallySum) tally.brightestSum += m;
            if (need == TallyHistogram) ++tally.brightestLevels[m];
        }
    }
    if (staged > 0) {
        while (staged < 16) stage[staged++] = _mm256_set1_epi32(-1);
        stepXrgb(counters, stage);
    }
    flush();
    tally.low = lowestByte(low, lowOne);
    tally.high = highestByte(high, highOne);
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
    // Each step's index is taken from v itself, so that the steps do not wait on each other.
    __m256i low = _mm256_shuffle_epi8(t.step[0], v);
#pragma GCC unroll 8
    for (int i = 1; i < 8; ++i)
        low = _mm256_xor_si256(low, _mm256_shuffle_epi8(t.step[i], _mm256_sub_epi8(v, _mm256_set1_epi8(char(16 * i)))));
    __m256i high = _mm256_shuffle_epi8(t.step[8], _mm256_sub_epi8(v, _mm256_set1_epi8(char(128))));
#pragma GCC unroll 8
    for (int i = 9; i < 16; ++i)
        high = _mm256_xor_si256(high, _mm256_shuffle_epi8(t.step[i], _mm256_sub_epi8(v, _mm256_set1_epi8(char(16 * i)))));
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
        const uint8_t* ahead = rowAhead(src, y, rows, bytes);
        int64_t x = 0;
        for (; x + 32 <= bytes; x += 32) {
            prefetch(ahead, x);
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
