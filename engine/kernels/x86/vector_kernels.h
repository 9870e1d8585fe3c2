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
// (XRGB). A row's last samples are loaded as a part vector that reads no byte
// beyond the row; the bytes it leaves out read as zero, are counted in bin 0
// like the zeros that fill the last step, and are taken off bin 0 at the end.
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
//   zero, ones (every bit set), load, loadFirst(p, n), store, storeFirst(p, v, n)
//                                 loadFirst reads bytes 0..n-1 only, the rest
//                                 are zero; storeFirst writes bytes 0..n-1 only
//   andv, orv, xorv, add64, add32, sub8
//   csa(carry, sum, a, b, c)      a full adder in every bit
//   lanesWithBit(v, j)            dword lanes of v with bit j set
//   allBytes, firstBytes(n), fourthBytes (byte 3 of every four),
//   colourBytes(pixels)           masks; bytes 0..2 of the first `pixels` pixels
//   lowest(low, p, m), highest(high, p, m)
//                                 byte-wise min and max where m chooses
//   levelSums(p)                  sums of the bytes of each 64-bit lane
//   staged(p), oneHot(s, b)       what one-hot words are made from, and the
//                                 one-hot word of byte b of every dword
//   brightest(p)                  per dword: the largest of bytes 0..2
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
inline typename Ops::Vector addSixteen(AdderTree<Ops>& t, In in) {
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
inline void addOneHots(BitCounter<Ops>& c, In in) {
    c.carries[c.waiting++] = addSixteen(c.first, in);
    if (c.waiting == 16) carryOver(c);
}

// Adds the counts held in the planes to the bins and clears the planes.
template <class Ops>
void flushInto(BitCounter<Ops>& c, uint32_t (&bins)[32]) {
    if (c.waiting > 0) carryOver(c);
    const typename Ops::Vector planes[8 + highPlanes] = {
        c.first.ones,  c.first.twos,  c.first.fours,  c.first.eights, c.second.ones, c.second.twos,
        c.second.fours, c.second.eights, c.high[0], c.high[1], c.high[2], c.high[3],
        c.high[4], c.high[5], c.high[6], c.high[7]};
    static_assert(highPlanes == 8, "the planes above list every high plane");
    for (int k = 0; k < 8 + highPlanes; ++k)
        for (int j = 0; j < 32; ++j) bins[j] += Ops::lanesWithBit(planes[k], j) << k;
    clear(c);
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

// ---- one 8-bit plane

// Adds four staged vectors (sixteen one-hot vectors, one per byte of each
// dword) to the counter.
template <class Ops>
inline void stepPlane(BitCounter<Ops>& counter, const typename Ops::Vector (&stage)[4]) {
    addOneHots(counter, [&](int i) { return Ops::oneHot(stage[i >> 2], i & 3); });
}

template <class Ops>
void countPlane(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, PlaneTally& tally) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    if (need == TallyHistogram) {
        reference::countPlane(plane, width, rows, need, tally);
        return;
    }
    std::memset(&tally, 0, sizeof tally);
    BitCounter<Ops> counter;
    clear(counter);
    V stage[4];  // staged samples waiting for the next step
    int staged = 0, steps = 0;
    uint32_t zerosAdded = 0;  // zeros counted in bin 0 that stand for no sample (modulo 2^32, as the bins)
    V low = Ops::ones(), high = Ops::zero();
    V sum = Ops::zero();  // sums of levels in 64-bit lanes
    const auto add = [&](V p, typename Ops::Mask valid) {
        low = Ops::lowest(low, p, valid);
        high = Ops::highest(high, p, valid);
        if (need == TallySum) sum = Ops::add64(sum, Ops::levelSums(p));
        stage[staged++] = Ops::staged(p);
        if (staged == 4) {
            stepPlane(counter, stage);
            staged = 0;
            if (++steps == stepsPerFlush) flushInto(counter, tally.sceneBins), steps = 0;
        }
    };
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        const uint8_t* ahead = rowAhead(plane, y, rows, width);
        int32_t x = 0;
        for (; x + n <= width; x += n) {
            prefetchLine(ahead, x);
            add(Ops::load(row + x), Ops::allBytes());
        }
        if (x < width) {
            const int count = width - x;
            add(Ops::loadFirst(row + x, count), Ops::firstBytes(count));
            zerosAdded += static_cast<uint32_t>(n - count);
        }
    }
    if (staged > 0) {
        zerosAdded += static_cast<uint32_t>(n * (4 - staged));
        while (staged < 4) stage[staged++] = Ops::staged(Ops::zero());
        stepPlane(counter, stage);
    }
    flushInto(counter, tally.sceneBins);
    tally.sceneBins[0] -= zerosAdded;
    tally.low = lowestByte<Ops>(low);
    tally.high = highestByte<Ops>(high);
    if (need == TallySum) tally.levelSum = sumOfLanes<Ops, uint64_t>(sum);
}

// ---- XRGB pixels

// Adds sixteen staged vectors of pixels to the counter of each channel.
// Unrolled, so that the three channels' independent adder chains interleave.
template <class Ops>
inline void stepXrgb(BitCounter<Ops> (&counters)[3], const typename Ops::Vector (&stage)[16]) {
#pragma GCC unroll 3
    for (int ch = 0; ch < 3; ++ch) addOneHots(counters[ch], [&](int i) { return Ops::oneHot(stage[i], ch); });
}

// Counts four levels, one in each of four tables, so that runs of one level
// do not wait on their own previous increment.
inline void countLevels(uint32_t (&tables)[4][256], const uint32_t* levels) {
    ++tables[0][levels[0]], ++tables[1][levels[1]], ++tables[2][levels[2]], ++tables[3][levels[3]];
}

// The count for one value of `need`, so that the loop carries no test of it.
template <class Ops, LevelTally need>
void countXrgbFor(const FramePlane& plane, int32_t width, int32_t rows, XrgbTally& tally) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes / 4;  // pixels per vector
    std::memset(&tally, 0, sizeof tally);
    BitCounter<Ops> counters[3];  // per channel B, G, R
    for (BitCounter<Ops>& b : counters) clear(b);
    V stage[16];  // staged pixels waiting for the next step
    int staged = 0, steps = 0;
    uint32_t zerosAdded = 0;  // zero pixels counted in bin 0 that stand for no pixel (modulo 2^32, as the bins)
    // Byte-wise lowest and highest B, G, R (byte 3 stays 255 and 0), and per
    // pixel lane the brightest channel summed since the last flush.
    V low = Ops::ones(), high = Ops::zero(), sum = Ops::zero();
    uint32_t brightest[4][256] = {};  // pixels per level of their brightest channel (TallyHistogram)
    const auto flush = [&] {
        for (int ch = 0; ch < 3; ++ch) flushInto(counters[ch], tally.sceneBins[ch]);
        tally.brightestSum += sumOfLanes<Ops, uint32_t>(sum);
        sum = Ops::zero();
        steps = 0;
    };
    const auto add = [&](V p, typename Ops::Mask colours, int count) {
        low = Ops::lowest(low, p, colours);
        high = Ops::highest(high, p, colours);
        if (need == TallySum) sum = Ops::add32(sum, Ops::brightest(p));
        if (need == TallyHistogram) {
            uint32_t levels[n];
            Ops::store(reinterpret_cast<uint8_t*>(levels), Ops::brightest(p));
            int i = 0;
            if (count == n)  // a whole vector: a fixed loop the compiler unrolls
                for (; i < n; i += 4) countLevels(brightest, levels + i);
            for (; i + 4 <= count; i += 4) countLevels(brightest, levels + i);
            for (; i < count; ++i) ++brightest[0][levels[i]];
        }
        stage[staged++] = Ops::staged(p);
        if (staged == 16) {
            stepXrgb(counters, stage);
            staged = 0;
            if (++steps == stepsPerFlush) flush();
        }
    };
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = rowOf(plane, y);
        const uint8_t* ahead = rowAhead(plane, y, rows, int64_t{4} * width);
        int32_t x = 0;
        // Two vectors a turn: about a tenth faster than one, more gains nothing.
#pragma GCC unroll 2
        for (; x + n <= width; x += n) {
            prefetchLine(ahead, int64_t{4} * x);
            add(Ops::load(row + int64_t{4} * x), Ops::colourBytes(n), n);
        }
        if (x < width) {
            const int count = width - x;
            add(Ops::loadFirst(row + int64_t{4} * x, 4 * count), Ops::colourBytes(count), count);
            zerosAdded += static_cast<uint32_t>(n - count);
        }
    }
    if (staged > 0) {
        zerosAdded += static_cast<uint32_t>(n * (16 - staged));
        while (staged < 16) stage[staged++] = Ops::staged(Ops::zero());
        stepXrgb(counters, stage);
    }
    flush();
    for (uint32_t (&bins)[32] : tally.sceneBins) bins[0] -= zerosAdded;
    if (need == TallyHistogram)
        for (int i = 0; i < 256; ++i)
            tally.brightestLevels[i] = brightest[0][i] + brightest[1][i] + brightest[2][i] + brightest[3][i];
    tally.low = lowestByte<Ops>(low);
    tally.high = highestByte<Ops>(high);
}

template <class Ops>
void countXrgb(const FramePlane& plane, int32_t width, int32_t rows, LevelTally need, XrgbTally& tally) {
    switch (need) {
        case TallyNone: return countXrgbFor<Ops, TallyNone>(plane, width, rows, tally);
        case TallySum: return countXrgbFor<Ops, TallySum>(plane, width, rows, tally);
        case TallyHistogram: return countXrgbFor<Ops, TallyHistogram>(plane, width, rows, tally);
    }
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

// Maps `bytes` bytes of every row, or with `keepFourth` only bytes 0..2 of
// every four, copying byte 3.
template <class Ops, bool keepFourth>
void mapRows(const FramePlane& src, const FramePlane& dst, int64_t bytes, int32_t rows,
             const uint8_t (&table)[256]) {
    using V = typename Ops::Vector;
    constexpr int n = Ops::bytes;
    typename Ops::Table t;
    Ops::loadTable(t, table);
    const auto map = [&](V v) { return keepFourth ? Ops::keep(Ops::lookUp(t, v), v, Ops::fourthBytes()) : Ops::lookUp(t, v); };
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

// The ISA's block of layout kernels (layout_kernels.h, which the ISA files include).
template <class Ops>
constexpr LayoutKernels layoutKernelsOf();

// The set of the ISA's kernels, a constant: the dispatcher reads it without
// any initialisation having run.
template <class Ops>
constexpr KernelSet kernelSetOf(const char* name, uint32_t needs) {
    return {name, needs, countPlane<Ops>, countXrgb<Ops>, mapPlane<Ops>, mapXrgb<Ops>, reference::copyRows,
            reference::countPlane16, reference::mapPlane16, layoutKernelsOf<Ops>()};
}

}  // namespace
}  // namespace lumaglide::kernels
