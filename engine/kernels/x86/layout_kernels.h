// The vector kernels of the layouts that interleave their samples (chroma
// planes of byte pairs, packed 4:2:2) and of pixels whose unused byte comes
// first, written once for every vector width on the Ops, counters and row
// helpers of vector_kernels.h. Only the ISA files include it, after their Ops.
//
// Counting byte pairs (the chroma plane of NV12 and NV21): bytes 0 and 2 of
// every dword are pairs' first bytes, 1 and 3 their second, so eight staged
// vectors give each of the two counters sixteen one-hot vectors a step.
// Pairs of 16-bit samples (P010's chroma) are a dword each: every word
// becomes its bin, placed where a byte's bin is read from, and sixteen
// staged vectors give each counter sixteen.
//
// Counting packed 4:2:2: bytes lumaByte and lumaByte + 2 of every dword are
// luma, the other two a block's chroma. Sixteen staged vectors give the luma
// counter two rounds of sixteen one-hot vectors and each chroma counter one.
// Luma's lowest level sees the chroma bytes as 255, its highest level and its
// sum see them as 0. An odd width's last luma sample, alone in its block, is
// counted apart. The median's per-level counts come from the reference kernel.
//
// Mapping byte pairs gathers the pairs' first bytes of two vectors into one
// vector and their second bytes into another, looks each up in its own
// table and puts them back; a row's last bytes are looked up in both tables,
// each byte taking the table of its place.
//
// Pixels whose unused byte comes first are XRGB pixels with their bytes
// rotated: XRGB's kernels run on them through Ops whose loads turn every
// pixel's bytes one place down, so that the unused byte comes last, and
// whose stores of mapped pixels turn them back.
//
// Internal linkage only, like vector_kernels.h.
#pragma once

#include <cstring>

#include "engine/kernels/x86/vector_kernels.h"

namespace lumaglide::kernels {
namespace {

// Byte patterns, read as a vector of any width up to 64 bytes.
template <uint8_t a, uint8_t b, uint8_t c, uint8_t d>
struct DwordPattern {
    alignas(64) static constexpr uint8_t bytes[64] = {a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d,
                                                      a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d,
                                                      a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d,
                                                      a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d};
};

// Byte indexes within 16-byte lanes (as Ops::shuffle takes them) that turn
// every dword's bytes one place down (byte 1 to 0, ..., byte 0 to 3), and back.
alignas(64) constexpr uint8_t turnDown[64] = {1,  2,  3,  0, 5,  6,  7,  4, 9,  10, 11, 8, 13, 14, 15, 12,
                                              1,  2,  3,  0, 5,  6,  7,  4, 9,  10, 11, 8, 13, 14, 15, 12,
                                              1,  2,  3,  0, 5,  6,  7,  4, 9,  10, 11, 8, 13, 14, 15, 12,
                                              1,  2,  3,  0, 5,  6,  7,  4, 9,  10, 11, 8, 13, 14, 15, 12};
alignas(64) constexpr uint8_t turnUp[64] = {3,  0,  1,  2,  7,  4,  5,  6,  11, 8,  9,  10, 15, 12, 13, 14,
                                            3,  0,  1,  2,  7,  4,  5,  6,  11, 8,  9,  10, 15, 12, 13, 14,
                                            3,  0,  1,  2,  7,  4,  5,  6,  11, 8,  9,  10, 15, 12, 13, 14,
                                            3,  0,  1,  2,  7,  4,  5,  6,  11, 8,  9,  10, 15, 12, 13, 14};

// ---- byte pairs

template <class Ops>
void countPairs(const FramePlane& plane, int32_t pairs, int32_t rows, PairTally& tally) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    std::memset(&tally, 0, sizeof tally);
    BitCounter<Ops> counters[2];  // the pairs' first and second bytes
    for (BitCounter<Ops>& c : counters) clear(c);
    V stage[8];  // staged samples waiting for the next step
    int staged = 0, steps = 0;
    uint32_t zerosAdded = 0;  // zeros counted in bin 0 of each counter that stand for no sample
    const auto flush = [&] {
        for (int c = 0; c < 2; ++c) flushInto(counters[c], tally.sceneBins[c]);
        steps = 0;
    };
    const auto add = [&](V p) {
        stage[staged++] = Ops::staged(p);
        if (staged < 8) return;
        staged = 0;
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c)
            addOneHots(counters[c], [&](int i) { return Ops::oneHot(stage[i >> 1], 2 * (i & 1) + c); });
        if (++steps == stepsPerFlush) flush();
    };
    const int64_t bytes = int64_t{2} * pairs;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        const uint8_t* ahead = rowAhead(plane, y, rows, bytes);
        int64_t x = 0;
        for (; x + n <= bytes; x += n) {
            prefetchLine(ahead, x);
            add(Ops::load(row + x));
        }
        if (x < bytes) {
            const int count = static_cast<int>(bytes - x);
            add(Ops::loadFirst(row + x, count));
            zerosAdded += static_cast<uint32_t>((n - count) / 2);
        }
    }
    while (staged > 0) {
        zerosAdded += static_cast<uint32_t>(n / 2);
        add(Ops::zero());
    }
    flush();
    for (uint32_t (&bins)[32] : tally.sceneBins) bins[0] -= zerosAdded;
}

// The low and the high 64-bit halves of the 128-bit lanes of a and b, for
// each vector width.
inline __m256i lowHalves(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
inline __m256i highHalves(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }
#ifdef __AVX512F__
inline __m512i lowHalves(__m512i a, __m512i b) { return _mm512_unpacklo_epi64(a, b); }
inline __m512i highHalves(__m512i a, __m512i b) { return _mm512_unpackhi_epi64(a, b); }
#endif

// Byte indexes within 16-byte lanes that gather the pairs' first bytes into
// a lane's low half and their second bytes into its high half, and back.
alignas(64) constexpr uint8_t pairsApart[64] = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
                                                0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
                                                0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,
                                                0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15};
alignas(64) constexpr uint8_t pairsTogether[64] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                                   0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                                   0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,
                                                   0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};

// Two vectors at a time, their pairs' first bytes gathered into one vector
// and their second bytes into another, so that each byte is looked up once,
// in its own table; then put back in their places. A row's last bytes, less
// than two vectors, are looked up in both tables, each byte taking the
// table of its place.
template <class Ops>
void mapPairs(const FramePlane& src, const FramePlane& dst, int32_t pairs, int32_t rows,
              const uint8_t (&first)[256], const uint8_t (&second)[256]) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    typename Ops::Table a, b;
    Ops::loadTable(a, first);
    Ops::loadTable(b, second);
    const V secondBytes = Ops::load(DwordPattern<0, 0x80, 0, 0x80>::bytes);  // top bit set in every second byte
    const V apart = Ops::load(pairsApart), together = Ops::load(pairsTogether);
    const auto mapBoth = [&](V v) { return Ops::byTopBit(secondBytes, Ops::lookUp(a, v), Ops::lookUp(b, v)); };
    const int64_t bytes = int64_t{2} * pairs;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = rowOf(src, y);
        uint8_t* out = dst.data + static_cast<ptrdiff_t>(y) * dst.pitch;
        const uint8_t* ahead = rowAhead(src, y, rows, bytes);
        int64_t x = 0;
        for (; x + 2 * n <= bytes; x += 2 * n) {
            prefetchLine(ahead, x);
            prefetchLine(ahead, x + n);
            const V p = Ops::shuffle(Ops::load(in + x), apart), q = Ops::shuffle(Ops::load(in + x + n), apart);
            const V firsts = Ops::lookUp(a, lowHalves(p, q)), seconds = Ops::lookUp(b, highHalves(p, q));
            Ops::store(out + x, Ops::shuffle(lowHalves(firsts, seconds), together));
            Ops::store(out + x + n, Ops::shuffle(highHalves(firsts, seconds), together));
        }
        for (; x + n <= bytes; x += n) Ops::store(out + x, mapBoth(Ops::load(in + x)));
        if (x < bytes) {
            const int count = static_cast<int>(bytes - x);
            Ops::storeFirst(out + x, mapBoth(Ops::loadFirst(in + x, count)), count);
        }
    }
}

// ---- pairs of 16-bit samples (P010's chroma)

// Every 16-bit word of v turned into its level's scene bin times eight, the
// bin in bits 3..7 of the word's low byte, where a byte's bin is read from:
// with level = min(word >> shift, maxLevel) and depth >= 8, bin * 8 is
// (level >> (depth - 8)) with its three low bits cleared.
inline __m256i binsTimesEight(__m256i v, __m128i shift, __m256i maxLevel, __m128i toEightBits) {
    const __m256i level = _mm256_min_epu16(_mm256_srl_epi16(v, shift), maxLevel);
    return _mm256_and_si256(_mm256_srl_epi16(level, toEightBits), _mm256_set1_epi16(0xF8));
}
#ifdef __AVX512BW__
inline __m512i binsTimesEight(__m512i v, __m128i shift, __m512i maxLevel, __m128i toEightBits) {
    const __m512i level = _mm512_min_epu16(_mm512_srl_epi16(v, shift), maxLevel);
    return _mm512_and_si512(_mm512_srl_epi16(level, toEightBits), _mm512_set1_epi16(0xF8));
}
#endif

// A pair is a dword: its first sample's bin in byte 0, its second's in
// byte 2, so sixteen staged vectors give each counter sixteen one-hot vectors.
template <class Ops>
void countPairs16(const FramePlane& plane, int32_t pairs, int32_t rows, SampleBits bits, PairTally& tally) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    std::memset(&tally, 0, sizeof tally);
    const __m128i shift = _mm_cvtsi32_si128(bits.shift), toEightBits = _mm_cvtsi32_si128(bits.depth - 8);
    V maxLevel;
    {
        uint16_t m[n / 2];
        for (uint16_t& w : m) w = static_cast<uint16_t>((1u << bits.depth) - 1);
        maxLevel = Ops::load(reinterpret_cast<const uint8_t*>(m));
    }
    BitCounter<Ops> counters[2];  // the pairs' first and second samples
    for (BitCounter<Ops>& c : counters) clear(c);
    V stage[16];
    int staged = 0, steps = 0;
    uint32_t zerosAdded = 0;  // zero pairs counted in bin 0 of each counter that stand for no pair
    const auto flush = [&] {
        for (int c = 0; c < 2; ++c) flushInto(counters[c], tally.sceneBins[c]);
        steps = 0;
    };
    const auto add = [&](V p) {
        stage[staged++] = Ops::staged(binsTimesEight(p, shift, maxLevel, toEightBits));
        if (staged < 16) return;
        staged = 0;
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c) addOneHots(counters[c], [&](int i) { return Ops::oneHot(stage[i], 2 * c); });
        if (++steps == stepsPerFlush) flush();
    };
    const int64_t bytes = int64_t{4} * pairs;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        const uint8_t* ahead = rowAhead(plane, y, rows, bytes);
        int64_t x = 0;
        for (; x + n <= bytes; x += n) {
            prefetchLine(ahead, x);
            add(Ops::load(row + x));
        }
        if (x < bytes) {
            const int count = static_cast<int>(bytes - x);
            add(Ops::loadFirst(row + x, count));
            zerosAdded += static_cast<uint32_t>((n - count) / 4);
        }
    }
    while (staged > 0) {
        zerosAdded += static_cast<uint32_t>(n / 4);
        add(Ops::zero());
    }
    flush();
    for (uint32_t (&bins)[32] : tally.sceneBins) bins[0] -= zerosAdded;
}

// ---- packed 4:2:2

template <class Ops, int lumaByte>
void countPackedAt(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, PackedTally& tally) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    constexpr int chromaByte = 1 - lumaByte;
    constexpr uint8_t l = lumaByte == 0 ? 0xFF : 0, c = lumaByte == 0 ? 0 : 0xFF;
    std::memset(&tally, 0, sizeof tally);
    BitCounter<Ops> luma, chroma[2];
    clear(luma);
    for (BitCounter<Ops>& b : chroma) clear(b);
    V stage[16];  // staged samples waiting for the next step
    int staged = 0, steps = 0;
    uint32_t zerosAdded = 0;  // zero blocks counted in bin 0 that stand for no block
    const V lumaBytes = Ops::load(DwordPattern<l, c, l, c>::bytes);
    const V chromaBytes = Ops::load(DwordPattern<c, l, c, l>::bytes);
    V low = Ops::ones(), high = Ops::zero(), sum = Ops::zero();
    // The last luma sample of an odd width's rows, alone in its block.
    uint32_t loneBins[32] = {};
    uint8_t loneLow = 255, loneHigh = 0;
    uint64_t loneSum = 0;
    const auto flush = [&] {
        flushInto(luma, tally.luma.sceneBins);
        for (int k = 0; k < 2; ++k) flushInto(chroma[k], tally.chromaBins[k]);
        steps = 0;
    };
    const auto add = [&](V p, typename Ops::Mask valid) {
        low = Ops::lowest(low, Ops::orv(p, chromaBytes), valid);
        const V lumaOnly = Ops::andv(p, lumaBytes);
        high = Ops::highest(high, lumaOnly, Ops::allBytes());
        if (need == TallySum) sum = Ops::add64(sum, Ops::levelSums(lumaOnly));
        stage[staged++] = Ops::staged(p);
        if (staged < 16) return;
        staged = 0;
        // Luma takes two rounds of eight vectors' two luma bytes; the luma
        // counter, fed twice a step, is flushed at half the steps.
        addOneHots(luma, [&](int i) { return Ops::oneHot(stage[i >> 1], lumaByte + 2 * (i & 1)); });
        addOneHots(luma, [&](int i) { return Ops::oneHot(stage[8 + (i >> 1)], lumaByte + 2 * (i & 1)); });
        addOneHots(chroma[0], [&](int i) { return Ops::oneHot(stage[i], chromaByte); });
        addOneHots(chroma[1], [&](int i) { return Ops::oneHot(stage[i], chromaByte + 2); });
        if (++steps == stepsPerFlush / 2) flush();
    };
    const int32_t blocks = width / 2;
    const int64_t bytes = int64_t{4} * blocks;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        const uint8_t* ahead = rowAhead(plane, y, rows, bytes);
        int64_t x = 0;
        for (; x + n <= bytes; x += n) {
            prefetchLine(ahead, x);
            add(Ops::load(row + x), Ops::allBytes());
        }
        if (x < bytes) {
            const int count = static_cast<int>(bytes - x);
            add(Ops::loadFirst(row + x, count), Ops::firstBytes(count));
            zerosAdded += static_cast<uint32_t>((n - count) / 4);
        }
        if (width & 1) {
            const uint8_t v = row[bytes + lumaByte];
            ++loneBins[v >> 3];
            loneLow = v < loneLow ? v : loneLow;
            loneHigh = v > loneHigh ? v : loneHigh;
            loneSum += v;
        }
    }
    while (staged > 0) {
        zerosAdded += static_cast<uint32_t>(n / 4);
        add(Ops::zero(), Ops::firstBytes(0));
    }
    flush();
    tally.luma.sceneBins[0] -= 2 * zerosAdded;
    for (uint32_t (&bins)[32] : tally.chromaBins) bins[0] -= zerosAdded;
    for (int b = 0; b < 32; ++b) tally.luma.sceneBins[b] += loneBins[b];
    const uint8_t vectorLow = lowestByte<Ops>(low), vectorHigh = highestByte<Ops>(high);
    tally.luma.low = vectorLow < loneLow ? vectorLow : loneLow;
    tally.luma.high = vectorHigh > loneHigh ? vectorHigh : loneHigh;
    if (need == TallySum) tally.luma.levelSum = sumOfLanes<Ops, uint64_t>(sum) + loneSum;
}

template <class Ops>
void countPacked(const FramePlane& plane, int32_t width, int32_t rows, int lumaByte, LevelTally need,
                 PackedTally& tally) {
    if (need == TallyHistogram) return reference::countPacked(plane, width, rows, lumaByte, need, tally);
    if (lumaByte == 0) return countPackedAt<Ops, 0>(plane, width, rows, need, tally);
    countPackedAt<Ops, 1>(plane, width, rows, need, tally);
}

// ---- pixels whose unused byte comes first

// Loads that turn every pixel's bytes one place down: the unused byte last.
template <class Ops>
struct UnusedFirstLoads : Ops {
    using Vector = typename Ops::Vector;
    static Vector load(const uint8_t* p) { return Ops::shuffle(Ops::load(p), Ops::load(turnDown)); }
    static Vector loadFirst(const uint8_t* p, int n) {
        return Ops::shuffle(Ops::loadFirst(p, n), Ops::load(turnDown));
    }
};

// And stores that turn them back, for the mapped pixels.
template <class Ops>
struct UnusedFirstPixels : UnusedFirstLoads<Ops> {
    using Vector = typename Ops::Vector;
    static void store(uint8_t* p, Vector v) { Ops::store(p, Ops::shuffle(v, Ops::load(turnUp))); }
    static void storeFirst(uint8_t* p, Vector v, int n) { Ops::storeFirst(p, Ops::shuffle(v, Ops::load(turnUp)), n); }
};

// The ISA's block of layout kernels.
template <class Ops>
constexpr LayoutKernels layoutKernelsOf() {
    return {countPairs<Ops>, countPairs16<Ops>, countPacked<Ops>, mapPairs<Ops>,
            countXrgb<UnusedFirstLoads<Ops>>, mapXrgb<UnusedFirstPixels<Ops>>};
}

}  // namespace
}  // namespace lumaglide::kernels
