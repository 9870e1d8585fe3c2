// The instance record: defaults, the uninitialised rule, the target curve and
// the whole-record copy.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "engine/instance.h"
#include "engine/settings.h"
#include "support/instances.h"

namespace lumaglide {
namespace {

using test::readyInstance;
using test::zeroFilledInstance;

// Copies the 256 values out, so a vector taken earlier keeps the old curve after the record
// changes. It reads the whole array and ignores targetCurve.length, which is why tests that care
// about an empty curve check the length themselves.
std::vector<int32_t> curveOf(const FilterInstance& inst) {
    return std::vector<int32_t>(inst.targetCurve.values, inst.targetCurve.values + 256);
}

TEST(Defaults, ZeroFilledRecordIsUninitialisedAndGetsEveryDefault) {
    FilterInstance inst = zeroFilledInstance();
    EXPECT_TRUE(isUninitialised(inst));
    EXPECT_EQ(inst.prevSceneHistogram.length, 0);
    EXPECT_EQ(inst.targetCurve.length, 0);

    // A made-up address: the test only compares it, so it need not point at a real preview.
    auto* preview = reinterpret_cast<IVDXFilterPreview*>(0x1234);
    inst.preview = preview;
    initialiseIfNeeded(inst);
    // Binding to the FilterSettings base limits the memcmp to the settings, leaving out the
    // run-time fields that follow with their own checks.
    const FilterSettings& s = inst;
    EXPECT_EQ(std::memcmp(&s, &defaultSettings, sizeof s), 0);
    EXPECT_EQ(inst.prevSceneHistogram.length, 96);
    EXPECT_EQ(inst.targetCurve.length, 256);
    for (int i = 0; i < 96; ++i) EXPECT_EQ(inst.prevSceneHistogram[i], 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(inst.targetCurve[i], 0) << "not built until rebuilt";
    // Gain 1.0 and source level 255 differ from a zero-filled record, so these two checks show
    // that the defaults were really written; zeros and null would pass without any write.
    EXPECT_EQ(inst.gain, 1.0);
    EXPECT_EQ(inst.blackLevel, 0);
    EXPECT_EQ(inst.sourceLevel, 255);
    EXPECT_FALSE(inst.graphValid);
    EXPECT_EQ(inst.graphBitmap, nullptr);
    EXPECT_EQ(inst.preview, preview) << "applyDefaults leaves preview alone";
}

// Two paths are told apart by maxBrightness 200, which is not the default 255. initialiseIfNeeded
// must keep it, while applyDefaults resets it and clears the histogram yet leaves the curve built
// for 200. After applyDefaults, settings and curve therefore disagree until the curve is rebuilt.
TEST(Defaults, InitialisedRecordIsLeftAloneAndDefaultsKeepAnExistingCurve) {
    FilterInstance inst = readyInstance([](FilterInstance& i) { i.maxBrightness = 200; });
    const std::vector<int32_t> built = curveOf(inst);
    initialiseIfNeeded(inst);
    EXPECT_EQ(inst.maxBrightness, 200);

    // A non-zero bin makes the clearing visible.
    inst.prevSceneHistogram[5] = 7;
    applyDefaults(inst);
    EXPECT_EQ(inst.maxBrightness, 255);
    EXPECT_EQ(inst.prevSceneHistogram[5], 0);
    EXPECT_EQ(curveOf(inst), built);
}

// With both angles at 50 the default curve is a straight line from 0 to 255 over 26 entries,
// truncated: entry 1 is 255 / 26 = 9.8, stored as 9, and entry 13 is 127.5, stored as 127.
TEST(TargetCurve, DefaultTable) {
    const std::vector<int32_t> head = {0,   9,   19,  29,  39,  49,  58,  68,  78,  88,  98,  107, 117,
                                       127, 137, 147, 156, 166, 176, 186, 196, 205, 215, 225, 235, 245};
    FilterInstance inst = readyInstance();
    std::vector<int32_t> expected = head;
    // From curveEnd, 26, to the end of the table every entry is maxBrightness.
    expected.resize(256, 255);
    EXPECT_EQ(curveOf(inst), expected);
    EXPECT_FALSE(inst.graphValid);
}

// Settings of one case, in stored order, and the entries to check.
struct CurveCase {
    // Becomes part of the gtest test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Filled by position: curveEnd comes fifth and curveStart eighth, and two swapped numbers
    // would still compile.
    FilterSettings settings;
    std::vector<std::pair<int, int32_t>> entries;  // (index, value)
};

// The expected table when no cubic entries exist: lo + i for the first entries, then hi. below
// must not exceed 256, the size of the vector.
std::vector<int32_t> regions(int32_t lo, int32_t hi, int32_t below) {
    std::vector<int32_t> c(256, hi);
    for (int i = 0; i < below; ++i) c[i] = lo + i;
    return c;
}

class CurveCases : public ::testing::TestWithParam<CurveCase> {};

// The callback's settings are in place before the curve is built. The cases also fix the order of
// clamping: in MinAboveMax (200 down to 100) entry 12 lies near 153, is cut to hi, 100, and then
// raised to lo, 200, so lo wins.
TEST_P(CurveCases, Entries) {
    const CurveCase& c = GetParam();
    FilterInstance inst = readyInstance([&](FilterInstance& i) { static_cast<FilterSettings&>(i) = c.settings; });
    for (const auto& [index, value] : c.entries) EXPECT_EQ(inst.targetCurve[index], value) << "entry " << index;
}

// minBrightness, maxBrightness, dynamicity, threshold, curveEnd, startAngle, sourceMode, curveStart, endAngle
INSTANTIATE_TEST_SUITE_P(
    Quoted, CurveCases,
    ::testing::Values(
        CurveCase{"SteepAnglesOvershoot", {0, 255, 10, 20, 26, 250, 1, 0, 250},
                  {{0, 0}, {8, 162}, {18, 92}, {25, 210}, {26, 255}, {255, 255}}},
        CurveCase{"RegionOneAbove255", {100, 255, 10, 20, 255, 50, 1, 200, 50},
                  {{0, 100}, {195, 295}, {199, 299}, {200, 255}, {254, 255}, {255, 255}}},
        CurveCase{"StartAfterEnd", {0, 255, 10, 20, 50, 50, 1, 100, 50},
                  {{0, 0}, {49, 49}, {50, 255}, {99, 255}, {255, 255}}},
        CurveCase{"StartEqualsEndAtTop", {0, 255, 10, 20, 255, 50, 1, 255, 50},
                  {{0, 0}, {254, 254}, {255, 255}}},
        CurveCase{"StartEqualsEndAtZero", {7, 200, 10, 20, 0, 50, 1, 0, 50}, {{0, 200}, {128, 200}, {255, 200}}},
        CurveCase{"StartZeroBeginsAtLo", {30, 255, 10, 20, 26, 50, 1, 0, 50}, {{0, 30}, {26, 255}}},
        CurveCase{"MinAboveMax", {200, 100, 10, 20, 26, 50, 1, 0, 50}, {{0, 200}, {12, 200}, {25, 200}, {26, 100}}},
        // Out-of-range script values: bounds clamped, formulas as given.
        CurveCase{"NegativeStartWideEnd", {0, 255, 10, 20, 300, 50, 1, -20, 50},
                  // linear: (i + 20) / 320 * 275 - 20, truncated, at least lo
                  {{0, 0}, {3, 0}, {4, 0}, {5, 1}, {128, 107}, {255, 216}}},
        CurveCase{"BrightnessOutOfRange", {-5, 300, 10, 20, 26, 50, 1, 10, 50},
                  {{0, -5}, {9, 4}, {10, 5}, {26, 300}, {255, 300}}},
        CurveCase{"LimitsAtInt32Extremes", {INT32_MIN, INT32_MAX, 10, 20, 256, 50, 1, 0, 50},
                  {{0, INT32_MIN}, {128, 0}, {255, 2130706431}}},
        CurveCase{"RegionOneSaturates", {INT32_MAX - 10, INT32_MAX, 10, 20, 200, 50, 1, 100, 50},
                  {{0, INT32_MAX - 10}, {10, INT32_MAX}, {99, INT32_MAX}, {255, INT32_MAX}}},
        CurveCase{"EndBeyondTableStartBelowZero", {0, 255, 10, 20, INT32_MAX, 50, 1, INT32_MIN, 50},
                  {{0, 0}, {255, 0}}},
        // Inside the cubic v exceeds INT32_MAX (entries 7 to 18 here, up to 2.7e9): it saturates to
        // INT32_MAX and is clamped to hi, where a plain conversion would give INT32_MIN and lo.
        CurveCase{"HugeAnglesSaturateThenClamp", {0, 255, 10, 20, 26, INT32_MAX, 1, 0, INT32_MIN},
                  {{0, 0}, {1, 255}, {7, 255}, {13, 255}, {18, 255}, {25, 255}, {26, 255}}},
        CurveCase{"HugeStartAngleSaturatesThenClamps", {0, 1000, 10, 20, 26, INT32_MAX, 1, 0, 50},
                  {{0, 0}, {1, 1000}, {2, 1000}, {9, 1000}, {20, 1000}, {25, 1000}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The loop covers just the cubic's entries, curveStart up to but not including curveEnd. Entries
// before curveStart are lo + i and are not held to hi, as RegionOneAbove255 shows with 299 against
// a limit of 255.
TEST(TargetCurve, CubicStaysWithinLimitsForExtremeAngles) {
    for (int32_t angle : {0, 1, 250, 260, 100000, INT32_MAX, INT32_MIN}) {
        FilterInstance inst = readyInstance([&](FilterInstance& i) {
            i.minBrightness = 20;
            i.maxBrightness = 230;
            i.curveStart = 10;
            i.curveEnd = 240;
            i.startAngle = angle;
            i.endAngle = 260;
        });
        for (int x = 10; x < 240; ++x) {
            EXPECT_GE(inst.targetCurve[x], 20) << "angle " << angle << " entry " << x;
            EXPECT_LE(inst.targetCurve[x], 230) << "angle " << angle << " entry " << x;
        }
    }
}

// With curveStart 40 beyond curveEnd 30 the cubic has no entries. Entries 30 to 39 lie before the
// start but past the end, and the end decides: they are 255, not 30 to 39.
TEST(TargetCurve, RegionsPrecedeAndFollowTheCubic) {
    FilterInstance inst = readyInstance([](FilterInstance& i) { i.curveStart = 40, i.curveEnd = 30; });
    EXPECT_EQ(curveOf(inst), regions(0, 255, 30));
}

// The source gets distinctive values so that a field left out of the copy shows up. Pointers are
// copied as plain addresses, so afterwards both records name the same bitmap and preview, whereas
// the arrays are separate.
TEST(CopyInstance, CopyIntoEmptyRecordIsIndependent) {
    FilterInstance src = readyInstance([](FilterInstance& i) {
        i.minBrightness = 12;
        i.gain = 1.5;
        i.blackLevel = 9;
        i.sourceLevel = 77;
        i.graphBitmap = reinterpret_cast<void*>(0x42);
        i.graphValid = true;
        i.preview = reinterpret_cast<IVDXFilterPreview*>(0x99);
    });
    src.prevSceneHistogram[3] = 11;
    FilterInstance dst = zeroFilledInstance();
    FilterInstance& result = copyInstance(dst, src);
    EXPECT_EQ(&result, &dst);
    EXPECT_EQ(std::memcmp(&dst, &src, sizeof dst), 0) << "every field, both arrays with their lengths";

    dst.targetCurve[0] = 1000;
    dst.prevSceneHistogram[3] = 0;
    // Entry 0 is minBrightness + 0 = 12, still the source's own value after the write to dst.
    EXPECT_EQ(src.targetCurve[0], 12);
    EXPECT_EQ(src.prevSceneHistogram[3], 11);
}

// A copy that emptied the destination's arrays before reading the source would lose the data here,
// since both are the same record.
TEST(CopyInstance, SelfCopyChangesNothing) {
    FilterInstance inst = readyInstance();
    inst.prevSceneHistogram[0] = 5;
    const FilterInstance before = inst;
    copyInstance(inst, inst);
    EXPECT_EQ(std::memcmp(&inst, &before, sizeof inst), 0);
}

// The destination starts with lengths 256 and 96, so the copy must also carry over a length of 0.
// Otherwise the restored record would not count as uninitialised, and initialiseIfNeeded would
// leave it without defaults.
TEST(CopyInstance, BackupOfFreshRecordRestoresEmptyArrays) {
    FilterInstance fresh = zeroFilledInstance();
    FilterInstance used = readyInstance();
    copyInstance(used, fresh);
    EXPECT_EQ(used.targetCurve.length, 0);
    EXPECT_EQ(used.prevSceneHistogram.length, 0);
    EXPECT_TRUE(isUninitialised(used));
}

}  // namespace
}  // namespace lumaglide
