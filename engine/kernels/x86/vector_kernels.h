// The vector kernels, written once for every vector width: each ISA file
// defines a small struct of vector operations (`Ops`, below) and instantiates
// these templates with it, under its own instructions.
//
// Counting: each sample's scene bin (its level shifted right by three)
// becomes a one-hot 32-bit word, 1 << bin, in one of the vector's dword lanes.
// A Harley-Seal tree of carry-save adders sums sixteen such vectors at a time
// into bit-sliced counters, so that every bit position of every lane counts
// how often that bin came up there; a second tree takes the first one's
// carries sixteen at a time, and its carries ripple into eight high planes.
// The counters are turned into bin counts every 4080 steps, before their top
// plane can overflow, and at the end. The lowest and highest level come from
// byte-wise min and max, the level sum from sums of absolute differences
// against zero (planes) or 32-bit lane sums of each pixel's brightest channel
// (XRGB). The bins of each pixel's brightest channel (for the median) are a
// fourth counter of one-hot words. A window of eight levels (the median's
// second count) counts one-hot bytes, 1 << (level - first) where that is
// below 8 (XRGB: of the brightest channels, packed to bytes). A row's last samples are loaded as a part vector that reads no
// byte beyond the row; the bytes it leaves out read as zero, are counted
// where a zero counts, like the zeros that fill the last step, and are taken
// off there at the end.
//
// Mapping through sixteen rows of the table (RowTable): a byte shuffle looks
// every byte up in a 16-entry row by its low four bits, and gives zero where
// the index has its top bit set. With w the level without its top bit and
// index w - 16 j, that bit is clear exactly when row j of a half of the table
// lies at or below the level's row in it. So a chain of shuffles over the
// differences of rows 0..7 (each row xor the one before) telescopes to the
// level's row, a second chain over rows 8..15 does the same with the same
// eight indexes, and the level's top bit picks the chain. An ISA with a
// wider table lookup brings its own Table and lookUp instead.
//
// Counting and mapping prefetch the samples about 4 KiB ahead, within the
// rows, so that memory keeps up with the arithmetic.
//
// Everything here has internal linkage, so that each ISA file gets its own
// copy compiled with its own instructions and no function built for one ISA
// can stand in for another's at link time. Only the ISA files include it.
//
// An Ops struct gives, all static:
//   Vector, Mask                  a vector, and a choice of its bytes
//   bytes                         bytes per vector
//   holdsTrees                    how many counters' adder trees the registers
//                                 hold at once, with the values that feed them
//   zero, ones (every bit set), load, loadFirst(p, n), store, storeFirst(p, v, n)
//                                 loadFirst reads bytes 0..n-1 only, the rest
//                                 are zero; storeFirst writes bytes 0..n-1 only
//   andv, orv, xorv, add64, add32, sub8(v, k)
//   csa(carry, sum, a, b, c)      a full adder in every bit
//   lanesWithBit(v, j)            dword lanes of v with bit j set
//   allBytes, firstBytes(n), fourthBytes (byte 3 of every four),
//   colourBytes(pixels)           masks; bytes 0..2 of the first `pixels` pixels
//   lowest(low, p, m), highest(high, p, m)
//                                 byte-wise min and max where m chooses
//   levelSums(p)                  sums of the bytes of each 64-bit lane
//   staged(p), oneHot(s, b)       what one-hot words are made from, and the
//                                 one-hot word of byte b of every dword
//   min8(v, k), bitOfByte(v)      per byte min(v, k), and 1 << v for v below
//                                 8 (0 for 8)
//   bytesWithBit(v, j)            bytes of v with bit j set
//   brightest(p)                  per dword: the largest of bytes 0..2
//   packBytes(v[4])               the dwords of four vectors, each below 256,
//                                 as the bytes of one, in some order
//   set16(k), srl16(v, s), sll16(v, s), min16, max16
//                                 16-bit lanes: every lane k, shifts by a
//                                 count known at run time, unsigned min and max
//   oneHotOfWord(v, h, s)         per dword, the one-hot word of (its word h) >> s
//   widenSums(v)                  per 64-bit lane the sum of its dwords
//   levelByLevel16                whether the 16-bit map reads its table a
//                                 level at a time instead of in vectors; if not:
//   Table16, loadTable16(t, table, depth), withLookUp16(t, f)
//                                 a table of 2^depth 16-bit entries, and a
//                                 call of f(lookUpPair), lookUpPair(a, b)
//                                 putting the entry of every 16-bit level of
//                                 the two vectors in its place
//   set32(k), wordOf(v, h)        every dword k; per dword its word h
//   sub32(v, k), srl32(v, s), oneBitAt(v)
//                                 per dword v - k, v >> s (s known at run
//                                 time), and 1 << v (0 where v is 32 or more)
//   gatherEntries(entries, index, last, lastEntry), joinWords(even, odd)
//                                 (for Gathered16) per dword the dword at word
//                                 `index` of the entries, lastEntry where index
//                                 is `last`; the low words of even and odd,
//                                 interleaved
//   keep(mapped, v, m)            v where m chooses, mapped elsewhere
//   Table, loadTable(t, table), lookUp(t, v)
//                                 the table lookup; a RowTable one needs
//   broadcastRow(16 bytes), shuffle(row, index), andBytes(v, k), sub8(v, k),
//   byTopBit(v, low, high)        a row in every 128-bit lane, the byte
//                                 shuffle, v & k and v - k per byte, and per
//                                 byte low or high as v's top bit is clear or set
#pragma once

#include <immintrin.h>

#include <cstring>

#include "engine/kernels/kernels.h"

namespace lumaglide::kernels {
namespace {

// The adders and the steps that feed them are forced inline into the counting
// loops: called out of line, the compiler keeps the adder trees' planes in
// memory across every call instead of in registers.
#define LUMAGLIDE_VECTOR_INLINE inline __attribute__((always_inline))

constexpr int highPlanes = 8;                                // bit-sliced planes above the two adder trees
constexpr int stepsPerFlush = 16 * ((1 << highPlanes) - 1);  // steps before the top plane could overflow

// The four bit-sliced planes of a Harley-Seal tree of carry-save adders.
template <class Ops>
struct AdderTree {
    typename Ops::Vector ones, twos, fours, eights;
};

// How many one-hot words fed in had each bit set, per bit and dword lane. The
// first tree takes sixteen one-hot vectors per step; its carries, worth
// sixteen each, wait until sixteen of them feed the second tree, whose carries
// ripple into the high planes. Plane k of the sixteen weighs 2^k.
template <class Ops>
struct BitCounter {
    AdderTree<Ops> first;                    // weights 1, 2, 4, 8
    AdderTree<Ops> second;                   // weights 16, 32, 64, 128
    typename Ops::Vector high[highPlanes];   // weights 256 up to 32768
    typename Ops::Vector carries[16];        // carries out of the first tree, waiting for the second
    int waiting;                             // how many carries wait
};

template <class Ops>
void clear(AdderTree<Ops>& t) {
    t.ones = t.twos = t.fours = t.eights = Ops::zero();
}

template <class Ops>
void clear(BitCounter<Ops>& c) {
    clear(c.first);
    clear(c.second);
    for (typename Ops::Vector& h : c.high) h = Ops::zero();
    c.waiting = 0;
}

// Adds sixteen vectors, in(0) .. in(15), to the tree and gives its carry out,
// worth sixteen. The planes are worked on as locals so that they stay in registers.
template <class Ops, class In>
LUMAGLIDE_VECTOR_INLINE typename Ops::Vector addSixteen(AdderTree<Ops>& t, In in) {
    using V = typename Ops::Vector;
    V ones = t.ones, twos = t.twos, fours = t.fours, eights = t.eights;
    V twosA, twosB, foursA, foursB, eightsA, eightsB, sixteens;
    Ops::csa(twosA, ones, ones, in(0), in(1));
    Ops::csa(twosB, ones, ones, in(2), in(3));
    Ops::csa(foursA, twos, twos, twosA, twosB);
    Ops::csa(twosA, ones, ones, in(4), in(5));
    Ops::csa(twosB, ones, ones, in(6), in(7));
    Ops::csa(foursB, twos, twos, twosA, twosB);
    Ops::csa(eightsA, fours, fours, foursA, foursB);
    Ops::csa(twosA, ones, ones, in(8), in(9));
    Ops::csa(twosB, ones, ones, in(10), in(11));
    Ops::csa(foursA, twos, twos, twosA, twosB);
    Ops::csa(twosA, ones, ones, in(12), in(13));
    Ops::csa(twosB, ones, ones, in(14), in(15));
    Ops::csa(foursB, twos, twos, twosA, twosB);
    Ops::csa(eightsB, fours, fours, foursA, foursB);
    Ops::csa(sixteens, eights, eights, eightsA, eightsB);
    t = {ones, twos, fours, eights};
    return sixteens;
}

// Feeds the waiting carries (zeros where fewer than sixteen wait) to the
// second tree and its carry into the high planes.
template <class Ops>
void carryOver(BitCounter<Ops>& c) {
    using V = typename Ops::Vector;
    while (c.waiting < 16) c.carries[c.waiting++] = Ops::zero();
    V carry = addSixteen(c.second, [&](int i) { return c.carries[i]; });
#pragma GCC unroll 8
    for (V& h : c.high) {
        const V next = Ops::andv(h, carry);
        h = Ops::xorv(h, carry);
        carry = next;
    }
    c.waiting = 0;
}

// Adds sixteen one-hot vectors, in(0) .. in(15).
template <class Ops, class In>
LUMAGLIDE_VECTOR_INLINE void addOneHots(BitCounter<Ops>& c, In in) {
    c.carries[c.waiting++] = addSixteen(c.first, in);
    if (c.waiting == 16) carryOver(c);
}

// The same as a call of its own, for an ISA whose registers cannot hold
// several counters' trees at once: there a call that loads and stores one
// tree is faster than inlined code that spills all of them.
template <class Ops, class In>
__attribute__((noinline)) void addOneHotsApart(BitCounter<Ops>& c, In in) {
    addOneHots(c, in);
}

// Adds the counts held in the planes to the bins and clears the planes:
// bins[j] counts bit j, over lanes of which count(v, j) gives how many have it set.
template <class Ops, int n, class Count>
void flushCounts(BitCounter<Ops>& c, uint32_t (&bins)[n], Count count) {
    if (c.waiting > 0) carryOver(c);
    const typename Ops::Vector planes[8 + highPlanes] = {
        c.first.ones,  c.first.twos,  c.first.fours,  c.first.eights, c.second.ones, c.second.twos,
        c.second.fours, c.second.eights, c.high[0], c.high[1], c.high[2], c.high[3],
        c.high[4], c.high[5], c.high[6], c.high[7]};
    static_assert(highPlanes == 8, "the planes above list every high plane");
    for (int k = 0; k < 8 + highPlanes; ++k)
        for (int j = 0; j < n; ++j) bins[j] += count(planes[k], j) << k;
    clear(c);
}

// The counts of one-hot words in dword lanes: bit j of every dword counts bins[j].
template <class Ops, int n>
void flushInto(BitCounter<Ops>& c, uint32_t (&bins)[n]) {
    flushCounts(c, bins, [](typename Ops::Vector v, int j) { return Ops::lanesWithBit(v, j); });
}

// The counts of one-hot bytes: bit j of every byte counts bins[j].
template <class Ops>
void flushBytesInto(BitCounter<Ops>& c, uint32_t (&bins)[8]) {
    flushCounts(c, bins, [](typename Ops::Vector v, int j) { return Ops::bytesWithBit(v, j); });
}

// The row whose samples to prefetch while row y is worked on: far enough
// ahead (about 4 KiB) that memory keeps up, inside the rows given, or null.
// Only bytes of that row within its width are prefetched.
inline const uint8_t* rowAhead(const FramePlane& plane, int32_t y, int32_t rows, int64_t rowBytes) {
    const int32_t ahead = rowBytes >= 4096 ? 1 : static_cast<int32_t>(4096 / (rowBytes > 0 ? rowBytes : 1)) + 1;
    return rows - y > ahead ? plane.data + static_cast<ptrdiff_t>(y + ahead) * plane.pitch : nullptr;
}

// One prefetch per 64-byte line, at byte x of the row ahead.
inline void prefetchLine(const uint8_t* ahead, int64_t x) {
    if (ahead && (x & 63) == 0) _mm_prefetch(reinterpret_cast<const char*>(ahead + x), _MM_HINT_T0);
}

inline const uint8_t* rowOf(const FramePlane& plane, int32_t y) {
    return plane.data + static_cast<ptrdiff_t>(y) * plane.pitch; }

// Byte-wise reductions, once per call.
template <class Ops>
uint8_t lowestByte(typename Ops::Vector v) {
    uint8_t b[Ops::bytes];
    Ops::store(b, v);
    uint8_t m = 255;
    for (uint8_t x : b) m = x < m ? x : m;
    return m;
}

template <class Ops>
uint8_t highestByte(typename Ops::Vector v) {
    uint8_t b[Ops::bytes];
    Ops::store(b, v);
    uint8_t m = 0;
    for (uint8_t x : b) m = x > m ? x : m;
    return m;
}

template <class Ops, class T>
uint64_t sumOfLanes(typename Ops::Vector v) {
    T lanes[Ops::bytes / sizeof(T)];
    Ops::store(reinterpret_cast<uint8_t*>(lanes), v);
    uint64_t s = 0;
    for (T x : lanes) s += x;
    return s;
}

// Staged vectors waiting for the next step of the counters: `perStep` of
// them make sixteen one-hot vectors for each counter. Every stepsPerFlush
// steps the counters are flushed, before their top plane could overflow.
template <class Ops, int perStep>
struct Stage {
    using Vector = typename Ops::Vector;
    Vector v[perStep];
    int staged = 0, steps = 0;

    // Stages x; a full stage goes to step(v), and every stepsPerFlush steps flush() runs.
    template <class Step, class Flush>
    LUMAGLIDE_VECTOR_INLINE void push(Vector x, const Step& step, const Flush& flush) {
        v[staged++] = x;
        if (staged < perStep) return;
        step(v);
        staged = 0;
        if (++steps == stepsPerFlush) flush(), steps = 0;
    }

    // Fills a part stage up with `pad` and steps it; gives how many pads it staged.
    template <class Step>
    LUMAGLIDE_VECTOR_INLINE int finish(Vector pad, const Step& step) {
        if (staged == 0) return 0;
        const int pads = perStep - staged;
        while (staged < perStep) v[staged++] = pad;
        step(v);
        staged = 0;
        return pads;
    }
};

// Calls add(v, count) over the rows' bytes a vector at a time, lowest
// address first, prefetching ahead: whole vectors with count Ops::bytes, then
// a row's last `count` bytes as a part vector whose other bytes are zero.
template <class Ops, class Add>
LUMAGLIDE_VECTOR_INLINE void forEachVector(const FramePlane& plane, int64_t rowBytes, int32_t rows, Add add) {
    constexpr int n = Ops::bytes;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        const uint8_t* ahead = rowAhead(plane, y, rows, rowBytes);
        int64_t x = 0;
        // Two vectors a turn: about a tenth faster than one, more gains nothing.
#pragma GCC unroll 2
        for (; x + n <= rowBytes; x += n) {
            prefetchLine(ahead, x);
            add(Ops::load(row + x), n);
        }
        if (x < rowBytes) {
            const int count = static_cast<int>(rowBytes - x);
            add(Ops::loadFirst(row + x, count), count);
        }
    }
}

// ---- one 8-bit plane

template <class Ops>
void countPlane(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, PlaneTally& tally) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    std::memset(&tally, 0, sizeof tally);
    BitCounter<Ops> counter;
    clear(counter);
    Stage<Ops, 4> stage;
    uint32_t zerosAdded = 0;  // zeros counted in bin 0 that stand for no sample (modulo 2^32, as the bins)
    V low = Ops::ones(), high = Ops::zero();
    V sum = Ops::zero();  // sums of levels in 64-bit lanes
    // Four staged vectors make sixteen one-hot vectors, one per byte of each dword.
    const auto step = [&](const V (&s)[4]) __attribute__((always_inline)) {
        addOneHots(counter, [&](int i) { return Ops::oneHot(s[i >> 2], i & 3); });
    };
    const auto flush = [&] { flushInto(counter, tally.sceneBins); };
    forEachVector<Ops>(plane, width, rows, [&](V p, int count) __attribute__((always_inline)) {
        const typename Ops::Mask valid = count == n ? Ops::allBytes() : Ops::firstBytes(count);
        low = Ops::lowest(low, p, valid);
        high = Ops::highest(high, p, valid);
        if (need == TallySum) sum = Ops::add64(sum, Ops::levelSums(p));
        zerosAdded += static_cast<uint32_t>(n - count);
        stage.push(Ops::staged(p), step, flush);
    });
    zerosAdded += static_cast<uint32_t>(n * stage.finish(Ops::staged(Ops::zero()), step));
    flush();
    tally.sceneBins[0] -= zerosAdded;
    tally.low = lowestByte<Ops>(low);
    tally.high = highestByte<Ops>(high);
    if (need == TallySum) tally.levelSum = sumOfLanes<Ops, uint64_t>(sum);
}

// Each sample's level less `first`, wrapping, is its level in the window
// where it is below 8 (a level below the window wraps to 8 or more, since
// first <= 248), and becomes a one-hot byte there: one vector of them per
// vector of samples.
template <class Ops>
void countPlaneLevels(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                      uint32_t (&levels)[levelWindow]) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    static_assert(levelWindow == 8, "a window is one one-hot byte");
    std::memset(levels, 0, sizeof levels);
    BitCounter<Ops> counter;
    clear(counter);
    Stage<Ops, 16> stage;
    uint32_t zerosAdded = 0;  // zeros that stand for no sample, counted as level 0 when the window holds it
    const auto oneHots = [&](V p) { return Ops::bitOfByte(Ops::min8(Ops::sub8(p, first), 8)); };
    const auto step = [&](const V (&s)[16]) __attribute__((always_inline)) {
        addOneHots(counter, [&](int i) { return s[i]; });
    };
    const auto flush = [&] { flushBytesInto(counter, levels); };
    forEachVector<Ops>(plane, width, rows, [&](V p, int count) __attribute__((always_inline)) {
        zerosAdded += static_cast<uint32_t>(n - count);
        stage.push(oneHots(p), step, flush);
    });
    zerosAdded += static_cast<uint32_t>(n * stage.finish(oneHots(Ops::zero()), step));
    flush();
    if (first == 0) levels[0] -= zerosAdded;
}

// ---- XRGB pixels

// Adds sixteen staged vectors of pixels to the counter of channel `ch` (B, G,
// R, or 3: the brightest of them), inlined or as a call as the ISA's
// registers suit.
template <class Ops, int ch, bool inlined>
LUMAGLIDE_VECTOR_INLINE void stepChannel(BitCounter<Ops>& counter, const typename Ops::Vector (&stage)[16]) {
    const auto in = [&](int i) {
        if constexpr (ch < 3)
            return Ops::oneHot(stage[i], ch);
        else
            return Ops::oneHot(Ops::brightest(stage[i]), 0);
    };
    if constexpr (inlined)
        addOneHots(counter, in);
    else
        addOneHotsApart(counter, in);
}

// Adds sixteen staged vectors of pixels to the counters of the first
// `channels` channels, one after the other in the code, so that the
// channels' independent adder chains interleave.
template <class Ops, int channels>
LUMAGLIDE_VECTOR_INLINE void stepXrgb(BitCounter<Ops> (&counters)[channels], const typename Ops::Vector (&stage)[16]) {
    constexpr bool inlined = channels <= Ops::holdsTrees;
    stepChannel<Ops, 0, inlined>(counters[0], stage);
    stepChannel<Ops, 1, inlined>(counters[1], stage);
    stepChannel<Ops, 2, inlined>(counters[2], stage);
    if constexpr (channels > 3) stepChannel<Ops, 3, inlined>(counters[3], stage);
}

// The count for one value of `need`, so that the loop carries no test of it.
template <class Ops, LevelTally need>
void countXrgbFor(const FramePlane& plane, int32_t width, int32_t rows, XrgbTally& tally) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes / 4;                      // pixels per vector
    constexpr int channels = need == TallyBins ? 4 : 3;  // B, G, R and perhaps the brightest
    std::memset(&tally, 0, sizeof tally);
    BitCounter<Ops> counters[channels];
    for (BitCounter<Ops>& b : counters) clear(b);
    Stage<Ops, 16> stage;
    uint32_t zerosAdded = 0;  // zero pixels counted in bin 0 that stand for no pixel (modulo 2^32, as the bins)
    // Byte-wise lowest and highest B, G, R (byte 3 stays 255 and 0), and per
    // pixel lane the brightest channel summed since the last flush.
    V low = Ops::ones(), high = Ops::zero(), sum = Ops::zero();
    const auto step = [&](const V (&s)[16]) __attribute__((always_inline)) { stepXrgb<Ops, channels>(counters, s); };
    const auto flush = [&] {
        for (int ch = 0; ch < 3; ++ch) flushInto(counters[ch], tally.sceneBins[ch]);
        if constexpr (channels > 3) flushInto(counters[3], tally.brightestBins);
        tally.brightestSum += sumOfLanes<Ops, uint32_t>(sum);
        sum = Ops::zero();
    };
    forEachVector<Ops>(plane, int64_t{4} * width, rows, [&](V p, int bytes) __attribute__((always_inline)) {
        const int count = bytes / 4;
        low = Ops::lowest(low, p, Ops::colourBytes(count));
        high = Ops::highest(high, p, Ops::colourBytes(count));
        if (need == TallySum) sum = Ops::add32(sum, Ops::brightest(p));
        zerosAdded += static_cast<uint32_t>(n - count);
        stage.push(Ops::staged(p), step, flush);
    });
    zerosAdded += static_cast<uint32_t>(n * stage.finish(Ops::staged(Ops::zero()), step));
    flush();
    for (uint32_t (&bins)[32] : tally.sceneBins) bins[0] -= zerosAdded;
    if (need == TallyBins) tally.brightestBins[0] -= zerosAdded;
    tally.low = lowestByte<Ops>(low);
    tally.high = highestByte<Ops>(high);
}

template <class Ops>
void countXrgb(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally) {
    switch (need) {
        case TallyNone: return countXrgbFor<Ops, TallyNone>(plane, width, rows, tally);
        case TallySum: return countXrgbFor<Ops, TallySum>(plane, width, rows, tally);
        case TallyBins: return countXrgbFor<Ops, TallyBins>(plane, width, rows, tally);
    }
}

// Each pixel's brightest channel, packed four vectors to one of bytes (in
// any order, as counting does not care), is counted as the samples of a
// plane are: less `first`, wrapping, a level of the window where below 8,
// and a one-hot byte there.
template <class Ops>
void countXrgbLevels(const FramePlane& plane, int32_t width, int32_t rows, int32_t first,
                     uint32_t (&levels)[levelWindow]) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes / 4;
    std::memset(levels, 0, sizeof levels);
    BitCounter<Ops> counter;
    clear(counter);
    Stage<Ops, 16> stage;
    V group[4];  // brightest channels, waiting to be packed
    int grouped = 0;
    uint32_t zerosAdded = 0;  // zero pixels that stand for no pixel, counted as level 0 when the window holds it
    const auto oneHots = [&](V brightest) { return Ops::bitOfByte(Ops::min8(Ops::sub8(brightest, first), 8)); };
    const auto step = [&](const V (&s)[16]) __attribute__((always_inline)) {
        addOneHots(counter, [&](int i) { return s[i]; });
    };
    const auto flush = [&] { flushBytesInto(counter, levels); };
    const auto push = [&]() __attribute__((always_inline)) {
        stage.push(oneHots(Ops::packBytes(group)), step, flush);
        grouped = 0;
    };
    forEachVector<Ops>(plane, int64_t{4} * width, rows, [&](V p, int bytes) __attribute__((always_inline)) {
        zerosAdded += static_cast<uint32_t>(n - bytes / 4);
        group[grouped++] = Ops::brightest(p);
        if (grouped == 4) push();
    });
    if (grouped > 0) {
        zerosAdded += static_cast<uint32_t>(n * (4 - grouped));
        while (grouped < 4) group[grouped++] = Ops::zero();
        push();
    }
    zerosAdded += static_cast<uint32_t>(Ops::bytes * stage.finish(oneHots(Ops::zero()), step));
    flush();
    if (first == 0) levels[0] -= zerosAdded;
}

// ---- mapping

// The table as sixteen rows of sixteen entries, each row in every 128-bit
// lane: half[h][j] is row 8 h + j xor row 8 h + j - 1, half[h][0] row 8 h.
template <class Ops>
struct RowTable {
    typename Ops::Vector half[2][8];
};

template <class Ops>
void loadRows(RowTable<Ops>& t, const uint8_t (&table)[256]) {
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < 8; ++j) {
            const uint8_t* row = table + 16 * (8 * h + j);
            uint8_t step[16];
            for (int lo = 0; lo < 16; ++lo) step[lo] = static_cast<uint8_t>(row[lo] ^ (j == 0 ? 0 : row[lo - 16]));
            t.half[h][j] = Ops::broadcastRow(step);
        }
}

template <class Ops>
inline typename Ops::Vector lookUpRows(const RowTable<Ops>& t, typename Ops::Vector v) {
    using V = typename Ops::Vector;
    const V w = Ops::andBytes(v, 0x7F);
    V low = Ops::shuffle(t.half[0][0], w), high = Ops::shuffle(t.half[1][0], w);
#pragma GCC unroll 7
    for (int j = 1; j < 8; ++j) {
        // Each index is taken from w itself, so that the steps do not wait on each other.
        const V index = Ops::sub8(w, 16 * j);
        low = Ops::xorv(low, Ops::shuffle(t.half[0][j], index));
        high = Ops::xorv(high, Ops::shuffle(t.half[1][j], index));
    }
    return Ops::byTopBit(v, low, high);
}

// Writes map(v) for every vector v of `bytes` bytes of every row.
template <class Ops, class Map>
LUMAGLIDE_VECTOR_INLINE void mapRowsWith(const FramePlane& src, const FramePlane& dst, int64_t bytes, int32_t rows,
                                         Map map) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = rowOf(src, y);
        uint8_t* out = dst.data + static_cast<ptrdiff_t>(y) * dst.pitch;
        const uint8_t* ahead = rowAhead(src, y, rows, bytes);
        int64_t x = 0;
        for (; x + n <= bytes; x += n) {
            prefetchLine(ahead, x);
            const V v = Ops::load(in + x);
            Ops::store(out + x, map(v));
        }
        if (x < bytes) {
            const int count = static_cast<int>(bytes - x);
            const V v = Ops::loadFirst(in + x, count);
            Ops::storeFirst(out + x, map(v), count);
        }
    }
}

// Maps `bytes` bytes of every row, or with `keepFourth` only bytes 0..2 of
// every four, copying byte 3.
template <class Ops, bool keepFourth>
void mapRows(const FramePlane& src, const FramePlane& dst, int64_t bytes, int32_t rows,
             const uint8_t (&table)[256]) {
    using V = typename Ops::Vector;
    typename Ops::Table t;
    Ops::loadTable(t, table);
    mapRowsWith<Ops>(src, dst, bytes, rows, [&](V v) {
        return keepFourth ? Ops::keep(Ops::lookUp(t, v), v, Ops::fourthBytes()) : Ops::lookUp(t, v);
    });
}

template <class Ops>
void mapPlane(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
              const uint8_t (&table)[256]) {
    mapRows<Ops, false>(src, dst, width, rows, table);
}

template <class Ops>
void mapXrgb(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
             const uint8_t (&table)[256]) {
    mapRows<Ops, true>(src, dst, int64_t{4} * width, rows, table);
}

// ---- planes of 16-bit samples
//
// A sample's level is its word shifted down by the bits' shift, at most the
// depth's highest level, in 16-bit lanes. Counting takes the two words of
// each dword lane apart: the bin of each (level >> (depth - 5)) makes a
// one-hot word in its dword lane, two one-hot vectors per vector of
// samples, and the level sums add each dword's two words in 32 bits, added
// into 64-bit lanes at every step. Mapping looks the levels up as the ISA's
// Table16 does it, or a level at a time.

template <class Ops>
LUMAGLIDE_VECTOR_INLINE typename Ops::Vector levelsOf(typename Ops::Vector words, SampleBits bits,
                                                      typename Ops::Vector highest) {
    return Ops::min16(Ops::srl16(words, bits.shift), highest);
}

// A table of 16-bit entries looked up by gathering, a dword at each entry
// (the entry and the next one), but for the highest level, whose entry is
// the table's last and is put in its place.
template <class Ops>
struct Gathered16 {
    const uint16_t* entries;
    typename Ops::Vector last, lastEntry;  // per dword: the highest level, and its entry
};

template <class Ops>
Gathered16<Ops> gathered16(const uint16_t* table, int32_t depth) {
    const int32_t maxLevel = (1 << depth) - 1;
    return {table, Ops::set32(maxLevel), Ops::set32(table[maxLevel])};
}

// The even words' entries and the odd words', gathered apart and put together.
template <class Ops>
typename Ops::Vector gather16(const Gathered16<Ops>& t, typename Ops::Vector levels) {
    const auto gather = [&](int h) { return Ops::gatherEntries(t.entries, Ops::wordOf(levels, h), t.last, t.lastEntry); };
    return Ops::joinWords(gather(0), gather(1));
}

// A table looked up in two steps: the lowest of the entry's 16 entries,
// plus the entry's difference from it, a byte. Takes tables of up to 1024
// entries whose every 16 entries lie within 255 of the lowest of them, as
// the passes' tables do for gains below about 16; gives false for others.
struct Steps16 {
    alignas(64) uint16_t lowest[64];
    alignas(64) uint8_t differences[1024];
};

inline bool stepsOf(const uint16_t* table, int32_t entries, Steps16& steps) {
    if (entries > 1024) return false;
    for (int32_t g = 0; g < entries / 16; ++g) {
        const uint16_t* sixteen = table + 16 * g;
        uint16_t low = sixteen[0], high = sixteen[0];
        for (int i = 1; i < 16; ++i) {
            low = sixteen[i] < low ? sixteen[i] : low;
            high = sixteen[i] > high ? sixteen[i] : high;
        }
        if (high - low > 255) return false;
        steps.lowest[g] = low;
        for (int i = 0; i < 16; ++i) steps.differences[16 * g + i] = static_cast<uint8_t>(sixteen[i] - low);
    }
    return true;
}

template <class Ops>
uint16_t lowestWord(typename Ops::Vector v) {
    uint16_t w[Ops::bytes / 2];
    Ops::store(reinterpret_cast<uint8_t*>(w), v);
    uint16_t m = 0xFFFF;
    for (uint16_t x : w) m = x < m ? x : m;
    return m;
}

template <class Ops>
uint16_t highestWord(typename Ops::Vector v) {
    uint16_t w[Ops::bytes / 2];
    Ops::store(reinterpret_cast<uint8_t*>(w), v);
    uint16_t m = 0;
    for (uint16_t x : w) m = x > m ? x : m;
    return m;
}

template <class Ops>
void countPlane16(const FramePlane& plane, int32_t width, int32_t rows, SampleBits bits, LevelTally need,
                  PlaneTally16& tally) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes / 2;  // samples per vector
    std::memset(&tally, 0, sizeof tally);
    const uint16_t maxLevel = static_cast<uint16_t>((1u << bits.depth) - 1);
    const V highest = Ops::set16(maxLevel);
    const int binShift = bits.depth - 5;
    BitCounter<Ops> counter;
    clear(counter);
    Stage<Ops, 8> stage;
    uint32_t zerosAdded = 0;  // zero samples counted in bin 0 that stand for no sample
    V low = Ops::ones(), high = Ops::zero();
    V pairSums = Ops::zero(), sum = Ops::zero();  // level sums in 32-bit lanes since the last step, and in 64-bit lanes
    const auto step = [&](const V (&s)[8]) __attribute__((always_inline)) {
        addOneHots(counter, [&](int i) { return Ops::oneHotOfWord(s[i >> 1], i & 1, binShift); });
        if (need == TallySum) sum = Ops::add64(sum, Ops::widenSums(pairSums)), pairSums = Ops::zero();
    };
    const auto flush = [&] { flushInto(counter, tally.sceneBins); };
    forEachVector<Ops>(plane, int64_t{2} * width, rows, [&](V p, int bytes) __attribute__((always_inline)) {
        const V level = levelsOf<Ops>(p, bits, highest);
        high = Ops::max16(high, level);
        low = Ops::min16(low, bytes == Ops::bytes ? level : Ops::keep(Ops::ones(), level, Ops::firstBytes(bytes)));
        if (need == TallySum) pairSums = Ops::add32(pairSums, Ops::add32(Ops::wordOf(level, 0), Ops::wordOf(level, 1)));
        zerosAdded += static_cast<uint32_t>(n - bytes / 2);
        stage.push(level, step, flush);
    });
    zerosAdded += static_cast<uint32_t>(n * stage.finish(Ops::zero(), step));
    flush();
    tally.sceneBins[0] -= zerosAdded;
    const uint16_t lowest = lowestWord<Ops>(low);
    tally.low = lowest < maxLevel ? lowest : maxLevel;
    tally.high = highestWord<Ops>(high);
    if (need == TallySum) tally.levelSum = sumOfLanes<Ops, uint64_t>(Ops::add64(sum, Ops::widenSums(pairSums)));
}

// One step of the median: each level less `first`, in 32 bits (a level
// below the window goes far above), shifted down by `shift`, is its bin
// where below 32, and 1 << it a one-hot word in its dword lane: two vectors
// of them per vector of samples.
template <class Ops>
void countPlane16Levels(const FramePlane& plane, int32_t width, int32_t rows, SampleBits bits, int32_t first,
                        int32_t shift, uint32_t (&bins)[32]) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes / 2;
    std::memset(bins, 0, sizeof bins);
    const V highest = Ops::set16(static_cast<uint16_t>((1u << bits.depth) - 1));
    BitCounter<Ops> counter;
    clear(counter);
    Stage<Ops, 8> stage;
    uint32_t zerosAdded = 0;  // zero samples that stand for no sample, counted in bin 0 when the window starts at 0
    const auto step = [&](const V (&s)[8]) __attribute__((always_inline)) {
        addOneHots(counter, [&](int i) {
            return Ops::oneBitAt(Ops::srl32(Ops::sub32(Ops::wordOf(s[i >> 1], i & 1), first), shift));
        });
    };
    const auto flush = [&] { flushInto(counter, bins); };
    forEachVector<Ops>(plane, int64_t{2} * width, rows, [&](V p, int bytes) __attribute__((always_inline)) {
        zerosAdded += static_cast<uint32_t>(n - bytes / 2);
        stage.push(levelsOf<Ops>(p, bits, highest), step, flush);
    });
    zerosAdded += static_cast<uint32_t>(n * stage.finish(Ops::zero(), step));
    flush();
    if (first == 0) bins[0] -= zerosAdded;
}

// For an ISA that reads the table a level at a time (Ops::levelByLevel16):
// the levels of a vector, made in the vector, are written out one by one,
// each as its entry, straight into the row.
template <class Ops>
void mapPlane16LevelByLevel(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
                            SampleBits bits, const uint16_t* table) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    const V highest = Ops::set16(static_cast<uint16_t>((1 << bits.depth) - 1));
    const int64_t bytes = int64_t{2} * width;
    alignas(64) uint16_t levels[n / 2];
    const auto write = [&](uint8_t* out, int samples) __attribute__((always_inline)) {
#pragma GCC unroll 32
        for (int i = 0; i < samples; ++i) {
            const uint16_t entry = static_cast<uint16_t>(table[levels[i]] << bits.shift);
            std::memcpy(out + 2 * i, &entry, 2);
        }
    };
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = rowOf(src, y);
        uint8_t* out = dst.data + static_cast<ptrdiff_t>(y) * dst.pitch;
        const uint8_t* ahead = rowAhead(src, y, rows, bytes);
        int64_t x = 0;
        for (; x + n <= bytes; x += n) {
            prefetchLine(ahead, x);
            Ops::store(reinterpret_cast<uint8_t*>(levels), levelsOf<Ops>(Ops::load(in + x), bits, highest));
            write(out + x, n / 2);
        }
        if (x < bytes) {
            const int count = static_cast<int>(bytes - x);
            Ops::store(reinterpret_cast<uint8_t*>(levels), levelsOf<Ops>(Ops::loadFirst(in + x, count), bits, highest));
            for (int i = 0; i < count / 2; ++i) {
                const uint16_t entry = static_cast<uint16_t>(table[levels[i]] << bits.shift);
                std::memcpy(out + x + 2 * i, &entry, 2);
            }
        }
    }
}

// Through the ISA's Table16: two vectors a turn where a row has them, as a
// lookup may work on two at once. The ISA hands over the lookup of the
// table's form (withLookUp16), so that each form has a loop of its own that
// keeps its table in registers.
template <class Ops>
void mapPlane16InVectors(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows, SampleBits bits,
                         const uint16_t* table) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    const V highest = Ops::set16(static_cast<uint16_t>((1 << bits.depth) - 1));
    typename Ops::Table16 t;
    Ops::loadTable16(t, table, bits.depth);
    const int64_t bytes = int64_t{2} * width;
    Ops::withLookUp16(t, [&](const auto& lookUpPair) __attribute__((always_inline)) {
        const auto map = [&](V v) __attribute__((always_inline)) {
            V a = levelsOf<Ops>(v, bits, highest), unused = Ops::zero();
            lookUpPair(a, unused);
            return Ops::sll16(a, bits.shift);
        };
        for (int32_t y = 0; y < rows; ++y) {
            const uint8_t* in = rowOf(src, y);
            uint8_t* out = dst.data + static_cast<ptrdiff_t>(y) * dst.pitch;
            const uint8_t* ahead = rowAhead(src, y, rows, bytes);
            int64_t x = 0;
            for (; x + 2 * n <= bytes; x += 2 * n) {
                prefetchLine(ahead, x);
                prefetchLine(ahead, x + n);
                V a = levelsOf<Ops>(Ops::load(in + x), bits, highest);
                V b = levelsOf<Ops>(Ops::load(in + x + n), bits, highest);
                lookUpPair(a, b);
                Ops::store(out + x, Ops::sll16(a, bits.shift));
                Ops::store(out + x + n, Ops::sll16(b, bits.shift));
            }
            for (; x + n <= bytes; x += n) Ops::store(out + x, map(Ops::load(in + x)));
            if (x < bytes) {
                const int count = static_cast<int>(bytes - x);
                Ops::storeFirst(out + x, map(Ops::loadFirst(in + x, count)), count);
            }
        }
    });
}

template <class Ops>
void mapPlane16(const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows, SampleBits bits,
                const uint16_t* table) {
    if constexpr (Ops::levelByLevel16)
        mapPlane16LevelByLevel<Ops>(src, dst, width, rows, bits, table);
    else
        mapPlane16InVectors<Ops>(src, dst, width, rows, bits, table);
}

// The ISA's block of layout kernels (layout_kernels.h, which the ISA files include).
template <class Ops>
constexpr LayoutKernels layoutKernelsOf();

// The set of the ISA's kernels, a constant: the dispatcher reads it without
// any initialisation having run.
template <class Ops>
constexpr KernelSet kernelSetOf(const char* name, uint32_t needs) {
    return {name,
            needs,
            countPlane<Ops>,
            countXrgb<Ops>,
            countPlaneLevels<Ops>,
            countXrgbLevels<Ops>,
            mapPlane<Ops>,
            mapXrgb<Ops>,
            reference::copyRows,
            countPlane16<Ops>,
            mapPlane16<Ops>,
            countPlane16Levels<Ops>,
            layoutKernelsOf<Ops>()};
}

}  // namespace
}  // namespace lumaglide::kernels
