// Every vector kernel set against the reference kernels, byte for byte: rows
// of many widths, both pitch signs, unaligned row starts, random and extreme
// content, and marked padding that must stay untouched. Sets that this CPU
// cannot run are skipped, saying so. Also the choice of the set.
#include <gtest/gtest.h>

#include <cstring>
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

    // Fills the rows; with `pixels`, byte 3 of every four gets random values whatever the content.
    void fill(Content c, uint32_t seed, bool pixels = false) {
        Rng rng{seed};
        for (int32_t r = 0; r < shape_.rows; ++r)
            for (int64_t x = 0; x < shape_.rowBytes; ++x) {
                uint8_t v = rng.next();
                if (!(pixels && (x & 3) == 3)) {
                    if (c == Content::AllZero) v = 0;
                    if (c == Content::AllMax) v = 255;
                    if (c == Content::OneLevel) v = 77;
                    if (c == Content::RowEndExtremes) v = static_cast<uint8_t>(16 + v % 224);
                }
                row(r)[x] = v;
            }
        // The last sample's last counted byte: R of a pixel, or the byte itself.
        const int64_t last = shape_.rowBytes - (pixels ? 2 : 1);
        if (c == Content::RowEndExtremes && last >= 0 && shape_.rows > 0) {
            row(0)[last] = 1;
            row(shape_.rows - 1)[last] = 254;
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
std::vector<Shape> shapesFor(int32_t width, int sampleBytes) {
    const int64_t bytes = int64_t{width} * sampleBytes;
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

class KernelSetTest : public testing::TestWithParam<const KernelSet*> {
protected:
    void SetUp() override {
        if (!cpuRuns(set())) GTEST_SKIP() << "the " << set().name << " kernels need instructions this CPU lacks";
    }
    const KernelSet& set() const { return *GetParam(); }
};

TEST_P(KernelSetTest, CountPlaneGivesTheReferenceTally) {
    for (int32_t width : widths)
        for (const Shape& shape : shapesFor(width, 1))
            for (Content content : contents) {
                Plane plane(shape);
                plane.fill(content, static_cast<uint32_t>(width * 7 + shape.rows));
                for (LevelTally need : needs) {
                    PlaneTally expected, actual;
                    std::memset(&actual, 0x5A, sizeof actual);
                    reference::countPlane(plane.view(), width, shape.rows, need, expected);
                    set().countPlane(plane.view(), width, shape.rows, need, actual);
                    ASSERT_EQ(0, std::memcmp(&expected, &actual, sizeof expected))
                        << describe(shape) << ", " << nameOf(content) << ", need " << need;
                }
            }
}

TEST_P(KernelSetTest, CountXrgbGivesTheReferenceTallyAndIgnoresByteThree) {
    for (int32_t width : widths)
        for (const Shape& shape : shapesFor(width, 4))
            for (Content content : contents) {
                Plane plane(shape);
                plane.fill(content, static_cast<uint32_t>(width * 5 + shape.rows), true);
                for (LevelTally need : needs) {
                    XrgbTally expected, actual;
                    std::memset(&actual, 0x5A, sizeof actual);
                    reference::countXrgb(plane.view(), width, shape.rows, need, expected);
                    set().countXrgb(plane.view(), width, shape.rows, need, actual);
                    ASSERT_EQ(0, std::memcmp(&expected, &actual, sizeof expected))
                        << describe(shape) << ", " << nameOf(content) << ", need " << need;
                }
            }
}

using CountLevelsKernel = void (*)(const FramePlane&, int32_t, int32_t, int32_t, uint32_t (&)[levelWindow]);

void expectSameLevels(CountLevelsKernel expectedKernel, CountLevelsKernel actualKernel, int sampleBytes) {
    for (int32_t width : widths)
        for (const Shape& shape : shapesFor(width, sampleBytes))
            for (Content content : contents) {
                Plane plane(shape);
                plane.fill(content, static_cast<uint32_t>(width * 3 + shape.rows), sampleBytes == 4);
                for (int32_t first : windowStarts) {
                    uint32_t expected[levelWindow], actual[levelWindow];
                    std::memset(actual, 0x5A, sizeof actual);
                    expectedKernel(plane.view(), width, shape.rows, first, expected);
                    actualKernel(plane.view(), width, shape.rows, first, actual);
                    ASSERT_EQ(0, std::memcmp(expected, actual, sizeof expected))
                        << describe(shape) << ", " << nameOf(content) << ", window from " << first;
                }
            }
}

TEST_P(KernelSetTest, CountPlaneLevelsGivesTheReferenceCounts) {
    expectSameLevels(reference::countPlaneLevels, set().countPlaneLevels, 1);
}

TEST_P(KernelSetTest, CountXrgbLevelsGivesTheReferenceCountsAndIgnoresByteThree) {
    expectSameLevels(reference::countXrgbLevels, set().countXrgbLevels, 4);
}

// A table of random entries, and one with its two halves far apart, so that
// every entry matters.
std::vector<std::vector<uint8_t>> tables() {
    std::vector<uint8_t> random(256), steps(256);
    Rng rng{99};
    for (int i = 0; i < 256; ++i) random[i] = rng.next(), steps[i] = static_cast<uint8_t>(i < 128 ? i / 3 : 255 - i / 5);
    return {random, steps};
}

using MapKernel = void (*)(const FramePlane&, const FramePlane&, int32_t, int32_t, const uint8_t (&)[256]);

void expectSameMapping(MapKernel expectedKernel, MapKernel actualKernel, int sampleBytes) {
    for (const std::vector<uint8_t>& entries : tables()) {
        uint8_t table[256];
        std::memcpy(table, entries.data(), 256);
        for (int32_t width : widths)
            for (const Shape& shape : shapesFor(width, sampleBytes)) {
                if (shape.pitchZero) continue;  // a destination's rows never share memory
                for (Content content : contents) {
                    Plane src(shape), expected(shape), actual(shape);
                    src.fill(content, static_cast<uint32_t>(width + shape.rows), sampleBytes == 4);
                    expectedKernel(src.view(), expected.view(), width, shape.rows, table);
                    actualKernel(src.view(), actual.view(), width, shape.rows, table);
                    ASSERT_EQ(expected.bytes(), actual.bytes()) << describe(shape) << ", " << nameOf(content);
                    ASSERT_TRUE(actual.paddingUntouched()) << describe(shape);
                }
            }
    }
}

TEST_P(KernelSetTest, MapPlaneGivesTheReferenceBytesAndLeavesThePadding) {
    expectSameMapping(reference::mapPlane, set().mapPlane, 1);
}

TEST_P(KernelSetTest, MapXrgbGivesTheReferenceBytesKeepsByteThreeAndLeavesThePadding) {
    expectSameMapping(reference::mapXrgb, set().mapXrgb, 4);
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
