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
// luma, the other two a block's chroma. Two vectors' luma bytes make one
// vector of luma alone and their chroma bytes one of chroma alone, so that
// each counter takes its one-hot vectors as from a plane. Luma's lowest
// level sees the chroma bytes as 255. An odd width's last luma sample,
// alone in its block, is counted apart. The median's window of levels is
// counted on the same all-luma vectors, as a plane's.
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

// A 16-byte lane's bytes in every lane of a vector of any width up to 64 bytes.
template <uint8_t... lane>
struct LanePattern {
    static_assert(sizeof...(lane) == 16, "a lane is 16 bytes");
    alignas(64) static constexpr uint8_t bytes[64] = {lane..., lane..., lane..., lane...};
};

// Byte indexes within 16-byte lanes (as Ops::shuffle takes them) that turn
// every dword's bytes one place down (byte 1 to 0, ..., byte 0 to 3), and back.
using TurnDown = LanePattern<1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12>;
using TurnUp = LanePattern<3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14>;

// ---- byte pairs

// Counts rows of `pairs` pairs of `pairBytes` bytes each, a byte (NV12) or
// a 16-bit sample (P010) a sample, every vector made a staged vector by
// stagedOf: 2-byte pairs stage eight vectors a step, 4-byte pairs sixteen,
// so that each counter gets sixteen one-hot vectors a step.
template <class Ops, int pairBytes, class StagedOf>
LUMAGLIDE_VECTOR_INLINE void countPairsOf(const FramePlane& plane, int32_t pairs, int32_t rows, PairTally& tally,
                                          StagedOf stagedOf) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    constexpr int perStep = pairBytes == 2 ? 8 : 16;
    std::memset(&tally, 0, sizeof tally);
    BitCounter<Ops> counters[2];  // the pairs' first and second samples
    for (BitCounter<Ops>& c : counters) clear(c);
    Stage<Ops, perStep> stage;
    uint32_t zerosAdded = 0;  // zero pairs counted in bin 0 of each counter that stand for no pair
    const auto step = [&](const V (&s)[perStep]) __attribute__((always_inline)) {
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c)
            addOneHots(counters[c], [&](int i) {
                return pairBytes == 2 ? Ops::oneHot(s[i >> 1], 2 * (i & 1) + c) : Ops::oneHot(s[i], 2 * c);
            });
    };
    const auto flush = [&] {
        for (int c = 0; c < 2; ++c) flushInto(counters[c], tally.sceneBins[c]);
    };
    forEachVector<Ops>(plane, int64_t{pairBytes} * pairs, rows, [&](V p, int count) __attribute__((always_inline)) {
        zerosAdded += static_cast<uint32_t>((n - count) / pairBytes);
        stage.push(stagedOf(p), step, flush);
    });
    zerosAdded += static_cast<uint32_t>(n / pairBytes * stage.finish(stagedOf(Ops::zero()), step));
    flush();
    for (uint32_t (&bins)[32] : tally.sceneBins) bins[0] -= zerosAdded;
}

template <class Ops>
void countPairs(const FramePlane& plane, int32_t pairs, int32_t rows, PairTally& tally) {
    countPairsOf<Ops, 2>(plane, pairs, rows, tally, [](typename Ops::Vector p) { return Ops::staged(p); });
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
using PairsApart = LanePattern<0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15>;
using PairsTogether = LanePattern<0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15>;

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
    const V apart = Ops::load(PairsApart::bytes), together = Ops::load(PairsTogether::bytes);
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
// with depth >= 8, bin * 8 is (level >> (depth - 8)) with its three low
// bits cleared.
template <class Ops>
LUMAGLIDE_VECTOR_INLINE typename Ops::Vector binsTimesEight(typename Ops::Vector words, SampleBits bits,
                                                            typename Ops::Vector highest) {
    return Ops::andv(Ops::srl16(levelsOf<Ops>(words, bits, highest), bits.depth - 8), Ops::set16(0xF8));
}

// A pair is a dword: its first sample's bin in byte 0, its second's in byte 2.
template <class Ops>
void countPairs16(const FramePlane& plane, int32_t pairs, int32_t rows, SampleBits bits, PairTally& tally) {
    const typename Ops::Vector highest = Ops::set16(static_cast<uint16_t>((1u << bits.depth) - 1));
    countPairsOf<Ops, 4>(plane, pairs, rows, tally, [&](typename Ops::Vector p) __attribute__((always_inline)) {
        return Ops::staged(binsTimesEight<Ops>(p, bits, highest));
    });
}

// ---- packed 4:2:2

// The low byte of every 16-bit word of p in the low byte of its word, q's in
// the high byte (at = 0), or the high bytes of both (at = 1).
template <class Ops, int at>
LUMAGLIDE_VECTOR_INLINE typename Ops::Vector bytesOfWords(typename Ops::Vector p, typename Ops::Vector q) {
    if (at == 0) return Ops::orv(Ops::andv(p, Ops::set16(0x00FF)), Ops::sll16(q, 8));
    return Ops::orv(Ops::srl16(p, 8), Ops::andv(q, Ops::set16(0xFF00)));
}

// Calls add(p, q, bytes) over packed 4:2:2 rows two vectors of whole blocks
// at a time, prefetching ahead; a row's last blocks, less than two vectors,
// come as part vectors whose other bytes are zero (q zero where they fill
// less than one). `bytes` is how many of their 2 n bytes are the row's.
// lone(v) gets the last luma sample of each row of an odd width.
template <class Ops, int lumaByte, class Add, class Lone>
LUMAGLIDE_VECTOR_INLINE void forEachPairOfVectors(const FramePlane& plane, int32_t width, int32_t rows, Add add,
                                                  Lone lone) {
    constexpr int n = Ops::bytes;
    const int64_t bytes = int64_t{4} * (width / 2);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        const uint8_t* ahead = rowAhead(plane, y, rows, bytes);
        int64_t x = 0;
        for (; x + 2 * n <= bytes; x += 2 * n) {
            prefetchLine(ahead, x);
            prefetchLine(ahead, x + n);
            add(Ops::load(row + x), Ops::load(row + x + n), 2 * n);
        }
        if (x < bytes) {
            const int count = static_cast<int>(bytes - x);  // below 2 n
            const int first = count < n ? count : n, second = count - first;
            add(Ops::loadFirst(row + x, first), second > 0 ? Ops::loadFirst(row + x + n, second) : Ops::zero(), count);
        }
        if (width & 1) lone(row[bytes + lumaByte]);
    }
}

// Two vectors of blocks, p and q, at a time: their luma bytes make one
// vector (every byte luma, counted as a plane's bytes are) and their chroma
// bytes another, whose dwords hold p's first chroma byte, q's, p's second
// and q's. The lowest level is taken on p and q themselves, their chroma
// bytes seen as 255.
template <class Ops, int lumaByte>
void countPackedAt(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, PackedTally& tally) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    constexpr uint8_t l = lumaByte == 0 ? 0xFF : 0, c = lumaByte == 0 ? 0 : 0xFF;
    std::memset(&tally, 0, sizeof tally);
    BitCounter<Ops> luma, chroma[2];
    clear(luma);
    for (BitCounter<Ops>& b : chroma) clear(b);
    Stage<Ops, 4> lumaStage;    // four vectors of luma bytes give the luma counter sixteen one-hot vectors,
    Stage<Ops, 8> chromaStage;  // eight of chroma bytes each chroma counter
    // Zeros counted in bin 0 that stand for no sample: luma ones, and those of each chroma counter.
    uint32_t lumaZeros = 0, chromaZeros = 0;
    const V chromaBytes = Ops::load(DwordPattern<c, l, c, l>::bytes);
    V low = Ops::ones(), high = Ops::zero(), sum = Ops::zero();
    // The last luma sample of an odd width's rows, alone in its block.
    uint32_t loneBins[32] = {};
    uint8_t loneLow = 255, loneHigh = 0;
    uint64_t loneSum = 0;
    const auto stepLuma = [&](const V (&v)[4]) __attribute__((always_inline)) {
        addOneHots(luma, [&](int i) { return Ops::oneHot(v[i >> 2], i & 3); });
    };
    const auto flushLuma = [&] { flushInto(luma, tally.luma.sceneBins); };
    const auto stepChroma = [&](const V (&v)[8]) __attribute__((always_inline)) {
#pragma GCC unroll 2
        for (int k = 0; k < 2; ++k)
            addOneHots(chroma[k], [&](int i) { return Ops::oneHot(v[i >> 1], 2 * k + (i & 1)); });
    };
    const auto flushChroma = [&] {
        for (int k = 0; k < 2; ++k) flushInto(chroma[k], tally.chromaBins[k]);
    };
    const auto add = [&](V p, V q, int bytes) __attribute__((always_inline)) {
        const int first = bytes < n ? bytes : n;
        low = Ops::lowest(low, Ops::orv(p, chromaBytes), Ops::firstBytes(first));
        low = Ops::lowest(low, Ops::orv(q, chromaBytes), Ops::firstBytes(bytes - first));
        const V lumas = bytesOfWords<Ops, lumaByte>(p, q);
        high = Ops::highest(high, lumas, Ops::allBytes());
        if (need == TallySum) sum = Ops::add64(sum, Ops::levelSums(lumas));
        lumaStage.push(Ops::staged(lumas), stepLuma, flushLuma);
        chromaStage.push(Ops::staged(bytesOfWords<Ops, 1 - lumaByte>(p, q)), stepChroma, flushChroma);
        lumaZeros += static_cast<uint32_t>((2 * n - bytes) / 2);
        chromaZeros += static_cast<uint32_t>((2 * n - bytes) / 4);
    };
    forEachPairOfVectors<Ops, lumaByte>(plane, width, rows, add, [&](uint8_t v) {
        ++loneBins[v >> 3];
        loneLow = v < loneLow ? v : loneLow;
        loneHigh = v > loneHigh ? v : loneHigh;
        loneSum += v;
    });
    lumaZeros += static_cast<uint32_t>(n * lumaStage.finish(Ops::staged(Ops::zero()), stepLuma));
    chromaZeros += static_cast<uint32_t>(n / 2 * chromaStage.finish(Ops::staged(Ops::zero()), stepChroma));
    flushLuma();
    flushChroma();
    tally.luma.sceneBins[0] -= lumaZeros;
    for (uint32_t (&bins)[32] : tally.chromaBins) bins[0] -= chromaZeros;
    for (int b = 0; b < 32; ++b) tally.luma.sceneBins[b] += loneBins[b];
    const uint8_t vectorLow = lowestByte<Ops>(low), vectorHigh = highestByte<Ops>(high);
    tally.luma.low = vectorLow < loneLow ? vectorLow : loneLow;
    tally.luma.high = vectorHigh > loneHigh ? vectorHigh : loneHigh;
    if (need == TallySum) tally.luma.levelSum = sumOfLanes<Ops, uint64_t>(sum) + loneSum;
}

// A plane's bins are its scene bins, so TallyBins asks nothing more.
template <class Ops>
void countPacked(const FramePlane& plane, int32_t width, int32_t rows, int lumaByte, LevelTally need,
                 PackedTally& tally) {
    if (lumaByte == 0) return countPackedAt<Ops, 0>(plane, width, rows, need, tally);
    countPackedAt<Ops, 1>(plane, width, rows, need, tally);
}

// The luma of every two vectors of blocks as one vector of luma bytes, each
// byte's level in the window made a one-hot byte as a plane's window count does.
template <class Ops, int lumaByte>
void countPackedLevelsAt(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                         uint32_t (&levels)[levelWindow]) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    std::memset(levels, 0, sizeof levels);
    BitCounter<Ops> counter;
    clear(counter);
    Stage<Ops, 16> stage;
    uint32_t zerosAdded = 0;  // zeros that stand for no sample, counted as level 0 when the window holds it
    uint32_t lone[levelWindow] = {};
    const auto oneHots = [&](V p) { return Ops::bitOfByte(Ops::min8(Ops::sub8(p, first), 8)); };
    const auto step = [&](const V (&s)[16]) __attribute__((always_inline)) {
        addOneHots(counter, [&](int i) { return s[i]; });
    };
    const auto flush = [&] { flushBytesInto(counter, levels); };
    forEachPairOfVectors<Ops, lumaByte>(
        plane, width, rows,
        [&](V p, V q, int bytes) __attribute__((always_inline)) {
            zerosAdded += static_cast<uint32_t>((2 * n - bytes) / 2);
            stage.push(oneHots(bytesOfWords<Ops, lumaByte>(p, q)), step, flush);
        },
        [&](uint8_t v) {
            if (v >= first && v < first + levelWindow) ++lone[v - first];
        });
    zerosAdded += static_cast<uint32_t>(n * stage.finish(oneHots(Ops::zero()), step));
    flush();
    if (first == 0) levels[0] -= zerosAdded;
    for (int i = 0; i < levelWindow; ++i) levels[i] += lone[i];
}

template <class Ops>
void countPackedLevels(const FramePlane& plane, int32_t width, int32_t rows, int lumaByte, int32_t first,
                       uint32_t (&levels)[levelWindow]) {
    if (lumaByte == 0) return countPackedLevelsAt<Ops, 0>(plane, width, rows, first, levels);
    countPackedLevelsAt<Ops, 1>(plane, width, rows, first, levels);
}

// ---- pixels whose unused byte comes first

// Loads that turn every pixel's bytes one place down: the unused byte last.
template <class Ops>
struct UnusedFirstLoads : Ops {
    using Vector = typename Ops::Vector;
    static Vector load(const uint8_t* p) { return Ops::shuffle(Ops::load(p), Ops::load(TurnDown::bytes)); }
    static Vector loadFirst(const uint8_t* p, int n) {
        return Ops::shuffle(Ops::loadFirst(p, n), Ops::load(TurnDown::bytes));
    }
};

// And stores that turn them back, for the mapped pixels.
template <class Ops>
struct UnusedFirstPixels : UnusedFirstLoads<Ops> {
    using Vector = typename Ops::Vector;
    static void store(uint8_t* p, Vector v) { Ops::store(p, Ops::shuffle(v, Ops::load(TurnUp::bytes))); }
    static void storeFirst(uint8_t* p, Vector v, int n) { Ops::storeFirst(p, Ops::shuffle(v, Ops::load(TurnUp::bytes)), n); }
};

// The ISA's block of layout kernels.
template <class Ops>
constexpr LayoutKernels layoutKernelsOf() {
    return {countPairs<Ops>,
            countPairs16<Ops>,
            countPacked<Ops>,
            countPackedLevels<Ops>,
            mapPairs<Ops>,
            countXrgb<UnusedFirstLoads<Ops>>,
            countXrgbLevels<UnusedFirstLoads<Ops>>,
            mapXrgb<UnusedFirstPixels<Ops>>};
}

}  // namespace
}  // namespace lumaglide::kernels
