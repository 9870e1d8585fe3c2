// Every vector kernel set against the reference kernels, byte for byte: rows
// of many widths, both pitch signs, unaligned row starts, random and extreme
// content, and marked padding that must stay untouched. Sets that this CPU
// cannot run are skipped, saying so. Also the choice of the set.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/kernels/kernels.h"
#include "support/cpu_features.h"
#include "support/guarded_buffer.h"

namespace lumaglide::kernels {
namespace {

constexpr uint8_t marker = 0xA5;  // padding and the bytes around the rows

// RowEndExtremes: levels 16..239 but for the lowest level, 1, in the last
// sample of the first row and the highest, 254, in the last sample of the
// last row, where a row's end is counted apart from its whole vectors.
enum class Content { Random, AllZero, AllMax, OneLevel, RowEndExtremes };

const char* nameOf(Content c) {
    switch (c) {
        case Content::Random: return "random";
        case Content::AllZero: return "all 0";
        case Content::AllMax: return "all 255";
        case Content::RowEndExtremes: return "extremes at the row ends";
        default: return "one level";
    }
}

struct Rng {
    uint32_t s;
    uint8_t next() {
        s = s * 1664525u + 1013904223u;
        return static_cast<uint8_t>(s >> 24);
    }
};

// Rows of rowBytes bytes, `padding` marked bytes apart (or all at one address
// with pitch 0), starting `offset` bytes into the buffer, top-down or
// bottom-up. The last row in memory ends where the buffer does, at a page
// that faults, so that no read or write beyond a row can go unseen.
struct Shape {
    int64_t rowBytes;
    int32_t rows;
    int padding;
    size_t offset;
    bool bottomUp;
    bool pitchZero = false;
};

std::string describe(const Shape& s) {
    return std::to_string(s.rowBytes) + " bytes x " + std::to_string(s.rows) + " rows, padding " +
           std::to_string(s.padding) + ", offset " + std::to_string(s.offset) +
           (s.pitchZero ? ", pitch 0" : s.bottomUp ? ", bottom-up" : ", top-down");
}

int64_t stride(const Shape& s) { return s.pitchZero ? 0 : s.rowBytes + s.padding; }

// The bytes from the first row in memory to the end of the last.
int64_t storedBytes(const Shape& s) { return s.rows > 0 ? stride(s) * (s.rows - 1) + s.rowBytes : 0; }

class Plane {
public:
    explicit Plane(const Shape& s)
        : shape_(s), stride_(stride(s)), bytes_(static_cast<size_t>(storedBytes(s)) + s.offset, marker) {}

    // Row r as the kernels see it (logical, top-down).
    uint8_t* row(int32_t r) {
        const int32_t stored = shape_.pitchZero ? 0 : shape_.bottomUp ? shape_.rows - 1 - r : r;
        return bytes_.data() + shape_.offset + static_cast<size_t>(stride_) * stored;
    }

    FramePlane view() {
        return {row(0), shape_.pitchZero ? 0 : shape_.bottomUp ? -stride_ : stride_};
    }

    // Fills the rows; byte `unusedByte` of every four (the unused byte of a
    // pixel, 3 or 0), if given, gets random values whatever the content.
    void fill(Content c, uint32_t seed, int unusedByte = -1) {
        Rng rng{seed};
        for (int32_t r = 0; r < shape_.rows; ++r)
            for (int64_t x = 0; x < shape_.rowBytes; ++x) {
                uint8_t v = rng.next();
                if ((x & 3) != unusedByte) {
                    if (c == Content::AllZero) v = 0;
                    if (c == Content::AllMax) v = 255;
                    if (c == Content::OneLevel) v = 77;
                    if (c == Content::RowEndExtremes) v = static_cast<uint8_t>(16 + v % 224);
                }
                row(r)[x] = v;
            }
        // The last sample's last counted byte: R of a pixel, or the byte itself.
        const int64_t last = shape_.rowBytes - (unusedByte == 3 ? 2 : 1);
        if (c == Content::RowEndExtremes && last >= 0 && shape_.rows > 0) {
            row(0)[last] = 1;
            row(shape_.rows - 1)[last] = 254;
        }
    }

    // Fills the rows with 16-bit little-endian words for `bits`: random
    // words (above the depth too), or words of the content's levels.
    void fillWords(Content c, uint32_t seed, SampleBits bits) {
        Rng rng{seed};
        const uint32_t maxLevel = (1u << bits.depth) - 1;
        const auto put = [&](int32_t r, int64_t x, uint32_t word) {
            row(r)[2 * x] = static_cast<uint8_t>(word);
            row(r)[2 * x + 1] = static_cast<uint8_t>(word >> 8);
        };
        const int64_t width = shape_.rowBytes / 2;
        for (int32_t r = 0; r < shape_.rows; ++r)
            for (int64_t x = 0; x < width; ++x) {
                const uint32_t random = uint32_t{rng.next()} | uint32_t{rng.next()} << 8;
                // As many words above the depth as within it, where the word has room.
                uint32_t word = random & ((2u << (bits.depth + bits.shift)) - 1);
                if (c == Content::AllZero) word = 0;
                if (c == Content::AllMax) word = 0xFFFF;
                if (c == Content::OneLevel) word = 77u << bits.shift;
                if (c == Content::RowEndExtremes) word = (16 + random % (maxLevel - 32)) << bits.shift;
                put(r, x, word);
            }
        if (c == Content::RowEndExtremes && width > 0 && shape_.rows > 0) {
            put(0, width - 1, 1u << bits.shift);
            put(shape_.rows - 1, width - 1, (maxLevel - 1) << bits.shift);
        }
    }

    // True when every byte outside the rows still holds the marker.
    bool paddingUntouched() {
        std::vector<bool> inRow(bytes_.size(), false);
        for (int32_t r = 0; r < shape_.rows; ++r)
            for (int64_t x = 0; x < shape_.rowBytes; ++x) inRow[static_cast<size_t>(row(r) - bytes_.data() + x)] = true;
        for (size_t i = 0; i < bytes_.size(); ++i)
            if (!inRow[i] && bytes_.data()[i] != marker) return false;
        return true;
    }

    // Every byte of the buffer.
    std::vector<uint8_t> bytes() const { return {bytes_.data(), bytes_.data() + bytes_.size()}; }

private:
    Shape shape_;
    ptrdiff_t stride_;
    test::GuardedBuffer bytes_;
};

const int32_t widths[] = {0, 1, 7, 15, 16, 17, 63, 64, 65, 1919, 1920};
const Content contents[] = {Content::Random, Content::AllZero, Content::AllMax, Content::OneLevel,
                            Content::RowEndExtremes};
const LevelTally needs[] = {TallyNone, TallySum, TallyBins};
// Windows of levels: at 0, where the zeros that fill a vector would count;
// just above it, where they must not; at the one level of Content::OneLevel;
// and the last window, which holds 255.
const int32_t windowStarts[] = {0, 1, 72, 256 - levelWindow};

// The shapes for a row of `width` samples of `sampleBytes` bytes: both pitch
// signs, rows starting on and off any alignment; and long runs of rows that
// make the vector counters carry and flush several times.
std::vector<Shape> shapesFor(int32_t width, int sampleBytes, int64_t bytes) {
    std::vector<Shape> shapes;
    for (bool bottomUp : {false, true})
        for (auto [padding, offset] : {std::pair{0, size_t{0}}, std::pair{sampleBytes, size_t{3}},
                                       std::pair{7 * sampleBytes + 5, size_t{61}}})
            shapes.push_back({bytes, 3, padding, offset, bottomUp});
    if (width == 1920 || width == 65) {
        shapes.push_back({bytes, 41, 9, 1, true});
        shapes.push_back({bytes, 700, 0, 0, false, true});
    }
    return shapes;
}

std::vector<Shape> shapesFor(int32_t width, int sampleBytes) {
    return shapesFor(width, sampleBytes, int64_t{width} * sampleBytes);
}

// Packed 4:2:2 rows hold whole blocks of two pixels, four bytes a block.
int64_t packedRowBytes(int32_t width) { return int64_t{4} * ((width + 1) / 2); }

class KernelSetTest : public testing::TestWithParam<const KernelSet*> {
protected:
    void SetUp() override {
        if (!cpuRuns(set())) GTEST_SKIP() << "the " << set().name << " kernels need instructions this CPU lacks";
    }
    const KernelSet& set() const { return *GetParam(); }
};

// Every width, shape and content through a count of the reference set and
// of the set under test, once for each of `variants` (a need, a window, a
// depth, ...): count(set, plane, width, rows, variant, result) runs one.
// `rowBytes`, when given, is a row's bytes for a width; the pixels'
// `unusedByte`, if any, holds random content.
template <class Result, class Count, class Describe>
void expectSameCounts(const KernelSet& set, int sampleBytes, int unusedByte, int64_t (*rowBytes)(int32_t),
                      int variants, Count count, Describe describeVariant) {
    for (int32_t width : widths)
        for (const Shape& shape :
             shapesFor(width, sampleBytes, rowBytes ? rowBytes(width) : int64_t{width} * sampleBytes))
            for (Content content : contents) {
                Plane plane(shape);
                plane.fill(content, static_cast<uint32_t>(width * 7 + shape.rows + sampleBytes), unusedByte);
                for (int v = 0; v < variants; ++v) {
                    Result expected, actual;
                    std::memset(&actual, 0x5A, sizeof actual);
                    count(referenceKernels, plane.view(), width, shape.rows, v, expected);
                    count(set, plane.view(), width, shape.rows, v, actual);
                    ASSERT_EQ(0, std::memcmp(&expected, &actual, sizeof expected))
                        << describe(shape) << ", " << nameOf(content) << ", " << describeVariant(v);
                }
            }
}

std::string describeNeed(int v) { return "need " + std::to_string(needs[v]); }
std::string describeWindow(int v) { return "window from " + std::to_string(windowStarts[v]); }
constexpr int needCount = sizeof needs / sizeof needs[0];
constexpr int windowCount = sizeof windowStarts / sizeof windowStarts[0];
using Window = uint32_t[levelWindow];

TEST_P(KernelSetTest, CountPlaneGivesTheReferenceTally) {
    expectSameCounts<PlaneTally>(
        set(), 1, -1, nullptr, needCount,
        [](const KernelSet& k, const FramePlane& p, int32_t w, int32_t rows, int v, PlaneTally& t) {
            k.countPlane(p, w, rows, needs[v], t);
        },
        describeNeed);
}

TEST_P(KernelSetTest, CountXrgbGivesTheReferenceTallyAndIgnoresByteThree) {
    expectSameCounts<XrgbTally>(
        set(), 4, 3, nullptr, needCount,
        [](const KernelSet& k, const FramePlane& p, int32_t w, int32_t rows, int v, XrgbTally& t) {
            k.countXrgb(p, w, rows, needs[v], t);
        },
        describeNeed);
}

TEST_P(KernelSetTest, CountPlaneLevelsGivesTheReferenceCounts) {
    expectSameCounts<Window>(
        set(), 1, -1, nullptr, windowCount,
        [](const KernelSet& k, const FramePlane& p, int32_t w, int32_t rows, int v, Window& l) {
            k.countPlaneLevels(p, w, rows, windowStarts[v], l);
        },
        describeWindow);
}

TEST_P(KernelSetTest, CountXrgbLevelsGivesTheReferenceCountsAndIgnoresByteThree) {
    expectSameCounts<Window>(
        set(), 4, 3, nullptr, windowCount,
        [](const KernelSet& k, const FramePlane& p, int32_t w, int32_t rows, int v, Window& l) {
            k.countXrgbLevels(p, w, rows, windowStarts[v], l);
        },
        describeWindow);
}

// A table of random entries, and one with its two halves far apart, so that
// every entry matters.
std::vector<std::vector<uint8_t>> tables() {
    std::vector<uint8_t> random(256), steps(256);
    Rng rng{99};
    for (int i = 0; i < 256; ++i) random[i] = rng.next(), steps[i] = static_cast<uint8_t>(i < 128 ? i / 3 : 255 - i / 5);
    return {random, steps};
}

// A map kernel with its tables bound: (src, dst, width, rows, the first table, the second).
using BoundMap = std::function<void(const FramePlane&, const FramePlane&, int32_t, int32_t, const uint8_t (&)[256],
                                    const uint8_t (&)[256])>;
using MapKernel = void (*)(const FramePlane&, const FramePlane&, int32_t, int32_t, const uint8_t (&)[256]);

BoundMap oneTable(MapKernel kernel) {
    return [kernel](const FramePlane& src, const FramePlane& dst, int32_t width, int32_t rows,
                    const uint8_t (&table)[256], const uint8_t (&)[256]) { kernel(src, dst, width, rows, table); };
}

// Rows of `width` samples of `sampleBytes` bytes through both kernels, and
// through the kernel under test in place (the destination the source
// itself); the pixels' unused byte, if any, holds random content.
void expectSameMapping(const BoundMap& expectedKernel, const BoundMap& actualKernel, int sampleBytes,
                       int unusedByte = -1) {
    const std::vector<std::vector<uint8_t>> t = tables();
    uint8_t first[256], second[256];
    for (size_t k = 0; k < t.size(); ++k) {
        std::memcpy(first, t[k].data(), 256);
        std::memcpy(second, t[(k + 1) % t.size()].data(), 256);
        for (int32_t width : widths)
            for (const Shape& shape : shapesFor(width, sampleBytes)) {
                if (shape.pitchZero) continue;  // a destination's rows never share memory
                for (Content content : contents) {
                    Plane src(shape), expected(shape), actual(shape), inPlace(shape);
                    src.fill(content, static_cast<uint32_t>(width + shape.rows), unusedByte);
                    inPlace.fill(content, static_cast<uint32_t>(width + shape.rows), unusedByte);
                    expectedKernel(src.view(), expected.view(), width, shape.rows, first, second);
                    actualKernel(src.view(), actual.view(), width, shape.rows, first, second);
                    ASSERT_EQ(expected.bytes(), actual.bytes()) << describe(shape) << ", " << nameOf(content);
                    ASSERT_TRUE(actual.paddingUntouched()) << describe(shape);
                    actualKernel(inPlace.view(), inPlace.view(), width, shape.rows, first, second);
                    ASSERT_EQ(expected.bytes(), inPlace.bytes()) << "in place, " << describe(shape) << ", "
                                                                 << nameOf(content);
                }
            }
    }
}

TEST_P(KernelSetTest, MapPlaneGivesTheReferenceBytesAndLeavesThePadding) {
    expectSameMapping(oneTable(reference::mapPlane), oneTable(set().mapPlane), 1);
}

TEST_P(KernelSetTest, MapXrgbGivesTheReferenceBytesKeepsByteThreeAndLeavesThePadding) {
    expectSameMapping(oneTable(reference::mapXrgb), oneTable(set().mapXrgb), 4, 3);
}

// ---- the layout kernels

TEST_P(KernelSetTest, CountPairsGivesTheReferenceTally) {
    expectSameCounts<PairTally>(
        set(), 2, -1, nullptr, 1,
        [](const KernelSet& k, const FramePlane& p, int32_t pairs, int32_t rows, int, PairTally& t) {
            k.layouts.countPairs(p, pairs, rows, t);
        },
        [](int) { return std::string(); });
}

// Depths with their samples at bit 0, 10 bits from bit 6 (as P010 has
// them), and shifts that leave a word room for more than the depth allows
// (its level is then the highest).
const SampleBits sampleBits[] = {{9, 0}, {10, 0}, {12, 0}, {16, 0}, {10, 6}, {12, 4}, {9, 3}};
constexpr int sampleBitsCount = sizeof sampleBits / sizeof sampleBits[0];

std::string describe(SampleBits bits) {
    return std::to_string(bits.depth) + " bits from bit " + std::to_string(bits.shift);
}

TEST_P(KernelSetTest, CountPairs16GivesTheReferenceTally) {
    expectSameCounts<PairTally>(
        set(), 4, -1, nullptr, sampleBitsCount,
        [](const KernelSet& k, const FramePlane& p, int32_t pairs, int32_t rows, int v, PairTally& t) {
            k.layouts.countPairs16(p, pairs, rows, sampleBits[v], t);
        },
        [](int v) { return describe(sampleBits[v]); });
}

TEST_P(KernelSetTest, CountPackedGivesTheReferenceTallyForEitherLumaByte) {
    expectSameCounts<PackedTally>(
        set(), 2, -1, packedRowBytes, 2 * needCount,
        [](const KernelSet& k, const FramePlane& p, int32_t w, int32_t rows, int v, PackedTally& t) {
            k.layouts.countPacked(p, w, rows, v / needCount, needs[v % needCount], t);
        },
        [](int v) { return "luma byte " + std::to_string(v / needCount) + ", " + describeNeed(v % needCount); });
}

TEST_P(KernelSetTest, CountPackedLevelsGivesTheReferenceCountsForEitherLumaByte) {
    expectSameCounts<Window>(
        set(), 2, -1, packedRowBytes, 2 * windowCount,
        [](const KernelSet& k, const FramePlane& p, int32_t w, int32_t rows, int v, Window& l) {
            k.layouts.countPackedLevels(p, w, rows, v / windowCount, windowStarts[v % windowCount], l);
        },
        [](int v) { return "luma byte " + std::to_string(v / windowCount) + ", " + describeWindow(v % windowCount); });
}

TEST_P(KernelSetTest, CountXrgbUnusedFirstGivesTheReferenceTallyAndIgnoresByteZero) {
    expectSameCounts<XrgbTally>(
        set(), 4, 0, nullptr, needCount,
        [](const KernelSet& k, const FramePlane& p, int32_t w, int32_t rows, int v, XrgbTally& t) {
            k.layouts.countXrgbUnusedFirst(p, w, rows, needs[v], t);
        },
        describeNeed);
}

TEST_P(KernelSetTest, CountXrgbLevelsUnusedFirstGivesTheReferenceCountsAndIgnoresByteZero) {
    expectSameCounts<Window>(
        set(), 4, 0, nullptr, windowCount,
        [](const KernelSet& k, const FramePlane& p, int32_t w, int32_t rows, int v, Window& l) {
            k.layouts.countXrgbLevelsUnusedFirst(p, w, rows, windowStarts[v], l);
        },
        describeWindow);
}

TEST_P(KernelSetTest, MapPairsGivesTheReferenceBytesAndLeavesThePadding) {
    expectSameMapping(reference::mapPairs, set().layouts.mapPairs, 2);
}

TEST_P(KernelSetTest, MapXrgbUnusedFirstGivesTheReferenceBytesKeepsByteZeroAndLeavesThePadding) {
    expectSameMapping(oneTable(reference::mapXrgbUnusedFirst), oneTable(set().layouts.mapXrgbUnusedFirst), 4, 0);
}

// The reference kernels of the interleaved layouts give what the plane and
// XRGB kernels give on the same samples laid out apart: the definition that
// ties each layout to the planar one.
struct Relaid {
    std::vector<uint8_t> bytes;
    int64_t pitch;
    FramePlane view() { return {bytes.data(), static_cast<ptrdiff_t>(pitch)}; }
};

// Byte `at` of every `every` bytes of the first `count` groups of each row, as rows of their own.
Relaid pick(Plane& plane, int32_t rows, int32_t count, int every, int at) {
    Relaid r{std::vector<uint8_t>(static_cast<size_t>(count > 0 ? count : 1) * (rows > 0 ? rows : 1)), count};
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < count; ++x) r.bytes[static_cast<size_t>(y) * count + x] = plane.row(y)[x * every + at];
    return r;
}

TEST(ReferenceLayoutKernels, CountPairsCountsEachByteOfThePairAsItsOwnPlane) {
    for (int32_t pairs : {0, 1, 5, 64}) {
        const Shape shape{int64_t{2} * pairs, 3, 3, 0, true};
        Plane plane(shape);
        plane.fill(Content::Random, static_cast<uint32_t>(pairs));
        PairTally pair;
        reference::countPairs(plane.view(), pairs, shape.rows, pair);
        for (int at : {0, 1}) {
            PlaneTally apart;
            reference::countPlane(pick(plane, shape.rows, pairs, 2, at).view(), pairs, shape.rows, TallyNone, apart);
            EXPECT_EQ(0, std::memcmp(pair.sceneBins[at], apart.sceneBins, sizeof apart.sceneBins))
                << pairs << " pairs, byte " << at;
        }
    }
}

TEST(ReferenceLayoutKernels, CountPairs16CountsEachSampleOfThePairAsItsOwnPlane) {
    for (int32_t pairs : {0, 1, 5, 64})
        for (SampleBits bits : sampleBits) {
            const Shape shape{int64_t{4} * pairs, 3, 3, 0, true};
            Plane plane(shape);
            plane.fill(Content::Random, static_cast<uint32_t>(pairs + bits.shift));
            PairTally pair;
            reference::countPairs16(plane.view(), pairs, shape.rows, bits, pair);
            for (int at : {0, 1}) {
                // Sample `at` of every pair (two bytes of every four) as a plane of 16-bit samples.
                Relaid first = pick(plane, shape.rows, pairs, 4, 2 * at);
                Relaid second = pick(plane, shape.rows, pairs, 4, 2 * at + 1);
                Relaid samples{std::vector<uint8_t>(2 * first.bytes.size()), 2 * first.pitch};
                for (size_t i = 0; i < first.bytes.size(); ++i)
                    samples.bytes[2 * i] = first.bytes[i], samples.bytes[2 * i + 1] = second.bytes[i];
                PlaneTally16 apart;
                reference::countPlane16(samples.view(), pairs, shape.rows, bits, TallyNone, apart);
                EXPECT_EQ(0, std::memcmp(pair.sceneBins[at], apart.sceneBins, sizeof apart.sceneBins))
                    << pairs << " pairs, sample " << at << ", depth " << bits.depth << " shift " << bits.shift;
            }
        }
}

TEST(ReferenceLayoutKernels, CountPackedCountsLumaAndEachChromaByteAsTheirOwnPlanes) {
    for (int32_t width : {0, 1, 2, 5, 64, 65})
        for (int lumaByte : {0, 1}) {
            const Shape shape{packedRowBytes(width), 3, 5, 0, false};
            Plane plane(shape);
            plane.fill(Content::Random, static_cast<uint32_t>(width + lumaByte));
            // Luma of pixel x is byte 2 x + lumaByte of the row.
            Relaid luma = pick(plane, shape.rows, width, 2, lumaByte);
            for (LevelTally need : needs) {
                PackedTally packed;
                PlaneTally apart;
                reference::countPacked(plane.view(), width, shape.rows, lumaByte, need, packed);
                reference::countPlane(luma.view(), width, shape.rows, need, apart);
                EXPECT_EQ(0, std::memcmp(&packed.luma, &apart, sizeof apart))
                    << width << " pixels, luma byte " << lumaByte << ", need " << need;
            }
            for (int32_t first : windowStarts) {
                uint32_t packed[levelWindow], apart[levelWindow];
                reference::countPackedLevels(plane.view(), width, shape.rows, lumaByte, first, packed);
                reference::countPlaneLevels(luma.view(), width, shape.rows, first, apart);
                EXPECT_EQ(0, std::memcmp(packed, apart, sizeof apart))
                    << width << " pixels, luma byte " << lumaByte << ", window from " << first;
            }
            PackedTally packed;
            reference::countPacked(plane.view(), width, shape.rows, lumaByte, TallyNone, packed);
            for (int k : {0, 1}) {
                PlaneTally apart;
                const int at = 1 - lumaByte + 2 * k;
                reference::countPlane(pick(plane, shape.rows, width / 2, 4, at).view(), width / 2, shape.rows,
                                      TallyNone, apart);
                EXPECT_EQ(0, std::memcmp(packed.chromaBins[k], apart.sceneBins, sizeof apart.sceneBins))
                    << width << " pixels, luma byte " << lumaByte << ", chroma " << k;
            }
        }
}

TEST(ReferenceLayoutKernels, MapPairsMapsEachByteOfThePairThroughItsTable) {
    const std::vector<std::vector<uint8_t>> t = tables();
    uint8_t first[256], second[256];
    std::memcpy(first, t[0].data(), 256);
    std::memcpy(second, t[1].data(), 256);
    const Shape shape{2 * 65, 3, 1, 0, true};
    Plane src(shape), dst(shape);
    src.fill(Content::Random, 4);
    reference::mapPairs(src.view(), dst.view(), 65, shape.rows, first, second);
    for (int32_t y = 0; y < shape.rows; ++y)
        for (int32_t x = 0; x < 65; ++x) {
            ASSERT_EQ(dst.row(y)[2 * x], first[src.row(y)[2 * x]]) << x << ", " << y;
            ASSERT_EQ(dst.row(y)[2 * x + 1], second[src.row(y)[2 * x + 1]]) << x << ", " << y;
        }
}

// Pixels whose unused byte comes first give what XRGB pixels with the same
// colours give: the same tally, the same colours written and the unused byte kept.
TEST(ReferenceLayoutKernels, UnusedFirstPixelsGiveWhatXrgbPixelsGive) {
    const int32_t width = 17;
    const Shape shape{4 * width, 3, 4, 0, true};
    Plane first(shape), last(shape);
    first.fill(Content::Random, 8, 0);
    for (int32_t y = 0; y < shape.rows; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int b = 0; b < 4; ++b) last.row(y)[4 * x + b] = first.row(y)[4 * x + (b + 1) % 4];
    for (LevelTally need : needs) {
        XrgbTally fromFirst, fromLast;
        reference::countXrgbUnusedFirst(first.view(), width, shape.rows, need, fromFirst);
        reference::countXrgb(last.view(), width, shape.rows, need, fromLast);
        EXPECT_EQ(0, std::memcmp(&fromFirst, &fromLast, sizeof fromLast)) << "need " << need;
    }
    for (int32_t window : windowStarts) {
        uint32_t fromFirst[levelWindow], fromLast[levelWindow];
        reference::countXrgbLevelsUnusedFirst(first.view(), width, shape.rows, window, fromFirst);
        reference::countXrgbLevels(last.view(), width, shape.rows, window, fromLast);
        EXPECT_EQ(0, std::memcmp(fromFirst, fromLast, sizeof fromLast)) << "window from " << window;
    }
    uint8_t table[256];
    std::memcpy(table, tables()[0].data(), 256);
    Plane mappedFirst(shape), mappedLast(shape);
    reference::mapXrgbUnusedFirst(first.view(), mappedFirst.view(), width, shape.rows, table);
    reference::mapXrgb(last.view(), mappedLast.view(), width, shape.rows, table);
    for (int32_t y = 0; y < shape.rows; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int b = 0; b < 4; ++b)
                ASSERT_EQ(mappedFirst.row(y)[4 * x + (b + 1) % 4], mappedLast.row(y)[4 * x + b]) << x << ", " << y;
}

TEST_P(KernelSetTest, CountPlane16GivesTheReferenceTally) {
    for (SampleBits bits : sampleBits)
        for (int32_t width : widths)
            for (const Shape& shape : shapesFor(width, 2))
                for (Content content : contents) {
                    Plane plane(shape);
                    plane.fillWords(content, static_cast<uint32_t>(width * 11 + shape.rows), bits);
                    for (LevelTally need : needs) {
                        PlaneTally16 expected, actual;
                        std::memset(&actual, 0x5A, sizeof actual);
                        reference::countPlane16(plane.view(), width, shape.rows, bits, need, expected);
                        set().countPlane16(plane.view(), width, shape.rows, bits, need, actual);
                        ASSERT_EQ(0, std::memcmp(&expected, &actual, sizeof expected))
                            << describe(bits) << ", " << describe(shape) << ", " << nameOf(content) << ", need " << need;
                    }
                }
}

// The median's steps: windows at 0, where the zeros that fill a vector would
// count; at the top of the levels, where levels near 0 would wrap into a
// window of 16 bits; in the middle; and one that reaches past the depth.
TEST_P(KernelSetTest, CountPlane16LevelsGivesTheReferenceBins) {
    for (SampleBits bits : sampleBits) {
        const int32_t levels = 1 << bits.depth;
        struct Window {
            int32_t first, shift;
        };
        const Window windows[] = {{0, bits.depth - 10 > 0 ? bits.depth - 10 : 0},
                                  {levels - 2, 0},
                                  {levels / 2 - 64, 1},
                                  {levels - 40, 1},
                                  {0, bits.depth - 5}};
        for (int32_t width : widths)
            for (const Shape& shape : shapesFor(width, 2))
                for (Content content : contents) {
                    Plane plane(shape);
                    plane.fillWords(content, static_cast<uint32_t>(width * 13 + shape.rows), bits);
                    for (Window w : windows) {
                        uint32_t expected[32], actual[32];
                        std::memset(actual, 0x5A, sizeof actual);
                        reference::countPlane16Levels(plane.view(), width, shape.rows, bits, w.first, w.shift, expected);
                        set().countPlane16Levels(plane.view(), width, shape.rows, bits, w.first, w.shift, actual);
                        ASSERT_EQ(0, std::memcmp(expected, actual, sizeof expected))
                            << describe(bits) << ", " << describe(shape) << ", " << nameOf(content) << ", window "
                            << w.first << " >> " << w.shift;
                    }
                }
    }
}

// Tables of 16-bit entries, below 2^depth: random ones, and smooth ones as
// the passes make them, which a vector set may look up in two steps (the
// lowest of every 16 entries and each entry's difference from it, a byte):
// differences up to 255 within every 16, and one of 256.
struct Table16Kind {
    const char* name;
    std::function<uint16_t(uint32_t entry, uint32_t maxLevel, Rng& rng)> entry;
};

const Table16Kind table16Kinds[] = {
    {"random", [](uint32_t, uint32_t maxLevel, Rng& rng) { return static_cast<uint16_t>((rng.next() | rng.next() << 8) & maxLevel); }},
    {"a ramp clamped at both ends",
     [](uint32_t x, uint32_t maxLevel, Rng&) {
         const int64_t v = (int64_t{x} - maxLevel / 5) * 3 + maxLevel / 16;
         return static_cast<uint16_t>(v < int64_t{maxLevel / 16} ? maxLevel / 16 : v > maxLevel * 7 / 8 ? maxLevel * 7 / 8 : v);
     }},
    {"falling", [](uint32_t x, uint32_t maxLevel, Rng&) { return static_cast<uint16_t>(maxLevel - x); }},
    {"255 within every 16", [](uint32_t x, uint32_t, Rng&) { return static_cast<uint16_t>((x & 15) * 17 + (x >> 4)); }},
    {"256 within one 16",
     [](uint32_t x, uint32_t, Rng&) { return static_cast<uint16_t>((x & 15) * 17 + (x >> 4) + (x == 47 ? 1 : 0)); }},
};

TEST_P(KernelSetTest, MapPlane16GivesTheReferenceWordsAndLeavesThePadding) {
    for (SampleBits bits : sampleBits)
        for (const Table16Kind& kind : table16Kinds) {
            // The entries in a buffer that ends where the table does, so that
            // no read beyond the last entry goes unseen.
            std::vector<uint16_t> entries(size_t{1} << bits.depth);
            Rng rng{7};
            for (size_t i = 0; i < entries.size(); ++i)
                entries[i] = kind.entry(static_cast<uint32_t>(i), static_cast<uint32_t>(entries.size() - 1), rng);
            test::GuardedBuffer tableBytes(entries.size() * 2, 0);
            std::memcpy(tableBytes.data(), entries.data(), tableBytes.size());
            const uint16_t* table = reinterpret_cast<const uint16_t*>(tableBytes.data());
            for (int32_t width : widths)
                for (const Shape& shape : shapesFor(width, 2)) {
                    if (shape.pitchZero) continue;  // a destination's rows never share memory
                    for (Content content : contents) {
                        Plane src(shape), expected(shape), actual(shape), inPlace(shape);
                        src.fillWords(content, static_cast<uint32_t>(width + shape.rows), bits);
                        inPlace.fillWords(content, static_cast<uint32_t>(width + shape.rows), bits);
                        reference::mapPlane16(src.view(), expected.view(), width, shape.rows, bits, table);
                        set().mapPlane16(src.view(), actual.view(), width, shape.rows, bits, table);
                        ASSERT_EQ(expected.bytes(), actual.bytes())
                            << describe(bits) << ", " << kind.name << ", " << describe(shape) << ", " << nameOf(content);
                        ASSERT_TRUE(actual.paddingUntouched()) << describe(bits) << ", " << describe(shape);
                        // In place, as the passes may map a frame onto itself.
                        set().mapPlane16(inPlace.view(), inPlace.view(), width, shape.rows, bits, table);
                        ASSERT_EQ(expected.bytes(), inPlace.bytes())
                            << "in place, " << describe(bits) << ", " << kind.name << ", " << describe(shape);
                    }
                }
        }
}

std::vector<const KernelSet*> vectorSets() {
    return std::vector<const KernelSet*>(kernelSets + 1, kernelSets + kernelSetCount);
}

INSTANTIATE_TEST_SUITE_P(VectorSets, KernelSetTest, testing::ValuesIn(vectorSets()),
                         [](const testing::TestParamInfo<const KernelSet*>& info) {
                             return std::string(info.param->name);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelSetTest);

// The set names are what users type into LUMAGLIDE_KERNELS and what the
// README documents: from the reference set up, in the dispatcher's order.
TEST(KernelSelection, SetNamesAndTheirOrderAreTheDocumentedOnes) {
    const char* const documented[] = {"reference", "avx2", "avx512bw", "avx512vbmi"};
    ASSERT_EQ(kernelSetCount, 4);
    for (int i = 0; i < kernelSetCount; ++i) EXPECT_STREQ(kernelSets[i]->name, documented[i]);
    EXPECT_EQ(kernelSets[0], &referenceKernels);
}

// Every request on CPUs of every class, through faked feature bits: a named
// set the CPU runs, else the best set below it that the CPU runs; no name,
// or an unknown one, gives the best set the CPU runs.
TEST(KernelSelection, EveryRequestOnEveryCpuClass) {
    constexpr uint32_t f = CpuAvx512F, bw = CpuAvx512Bw, vbmi = CpuAvx512Vbmi, avx2 = CpuAvx2;
    struct Cpu {
        const char* name;
        uint32_t features;
        const char* chosen[4];  // for the requests reference, avx2, avx512bw, avx512vbmi
    };
    const Cpu cpus[] = {
        {"no vector unit", 0, {"reference", "reference", "reference", "reference"}},
        {"AVX2 only", avx2, {"reference", "avx2", "avx2", "avx2"}},
        {"AVX-512 F without BW", avx2 | f, {"reference", "avx2", "avx2", "avx2"}},
        {"AVX-512 BW, no VBMI", avx2 | f | bw, {"reference", "avx2", "avx512bw", "avx512bw"}},
        {"VBMI without BW", avx2 | f | vbmi, {"reference", "avx2", "avx2", "avx2"}},
        {"AVX-512 BW and VBMI", avx2 | f | bw | vbmi, {"reference", "avx2", "avx512bw", "avx512vbmi"}},
        {"AVX-512 without AVX2", f | bw | vbmi, {"reference", "reference", "reference", "reference"}},
    };
    const char* const named[] = {"reference", "avx2", "avx512bw", "avx512vbmi"};
    for (const Cpu& cpu : cpus) {
        for (int i = 0; i < 4; ++i) {
            const KernelSelection s = chooseKernels(named[i], cpu.features);
            EXPECT_STREQ(s.set->name, cpu.chosen[i]) << cpu.name << ", " << named[i];
            EXPECT_EQ(s.refused, std::strcmp(cpu.chosen[i], named[i]) != 0) << cpu.name << ", " << named[i];
            EXPECT_EQ(s.features, cpu.features) << cpu.name;
        }
        struct Unnamed {
            const char* request;
            bool refused;
        };
        for (Unnamed u : {Unnamed{nullptr, false}, {"", false}, {"avx512", true}, {"AVX2", true}, {"sse9", true}}) {
            const KernelSelection s = chooseKernels(u.request, cpu.features);
            EXPECT_STREQ(s.set->name, cpu.chosen[3]) << cpu.name << ", " << (u.request ? u.request : "null");
            EXPECT_EQ(s.refused, u.refused) << cpu.name << ", " << (u.request ? u.request : "null");
        }
    }
}

// The features the engine detects are the ones CPUID and XGETBV report, read
// directly, and the ones Linux lists in /proc/cpuinfo.
TEST(KernelSelection, TheCpuFeaturesAreTheOnesTheCpuReports) {
    EXPECT_EQ(cpuFeatures(), test::cpuidFeatures());
    uint32_t listed = 0;
    if (!test::procCpuinfoFeatures(listed)) GTEST_SKIP() << "no /proc/cpuinfo to compare with";
    EXPECT_EQ(cpuFeatures(), listed);
}

// Restores the selection that the test program made at its start.
struct SelectionRestorer {
    const KernelSelection saved = lastKernelSelection();
    ~SelectionRestorer() { selectKernels(saved.set->name); }
};

// The selection on this CPU becomes the active set.
TEST(KernelSelection, SelectingMakesTheChoiceForThisCpuActive) {
    SelectionRestorer restore;
    for (const char* request : {"reference", "avx2", "avx512bw", "avx512vbmi", "sse9", ""}) {
        const KernelSelection expected = chooseKernels(request, cpuFeatures());
        const KernelSelection s = selectKernels(request);
        EXPECT_EQ(s.set, expected.set) << request;
        EXPECT_EQ(s.refused, expected.refused) << request;
        EXPECT_EQ(&activeKernels(), s.set) << request;
        EXPECT_EQ(lastKernelSelection().set, s.set) << request;
        EXPECT_EQ(cpuRuns(*s.set), true) << request;
    }
}

}  // namespace
}  // namespace lumaglide::kernels
