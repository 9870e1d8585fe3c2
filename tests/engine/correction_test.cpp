// Correction and output: the frame's mapping, smoothing and scene changes,
// the tables, and what the two passes write.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/correction.h"
#include "engine/statistics.h"
#include "support/instances.h"
#include "support/frames.h"

namespace lumaglide {
namespace {

using test::readyInstance;
using test::HostFrame;
using test::RowOrder;

// Statistics of a frame whose scene histogram equals the instance's store
// (difference 0), or all in bin 0 (difference 100 against an empty store).
FrameStats statsOf(int32_t low, int32_t high, int32_t source, const FilterInstance& inst, bool sameScene) {
    // Zeroed first, so bins that are not set below count as empty and add nothing to the scene
    // distance.
    FrameStats s{};
    // pixelCount stays 100 even where a test later rewrites the bins; the scene differences
    // expected further down follow the sum of the frame's bins, not this count.
    s.lowLevel = low, s.highLevel = high, s.sourceLevel = source, s.pixelCount = 100;
    // The store is copied as it stands at the call, so a test must fill prevSceneHistogram before
    // it calls statsOf. Tests that need the smoothing branch put 100 in bin 0 first, because a
    // histogram without samples cannot stand for an unchanged scene.
    if (sameScene)
        std::memcpy(s.sceneHistogram.bins, inst.prevSceneHistogram.values, sizeof s.sceneHistogram.bins);
    else
        s.sceneHistogram.bins[0] = 100;
    return s;
}

struct TableEntry {
    int in, out;
};

// Checks just the listed inputs. Each in is used as an index without a range check, so it must lie
// in 0..255. EXPECT lets the loop go on, so one run reports all wrong entries of a table.
void expectTable(const uint8_t (&map)[256], std::initializer_list<TableEntry> entries, const char* what) {
    for (TableEntry e : entries) EXPECT_EQ(map[e.in], e.out) << what << " at " << e.in;
}

TEST(Correction, WorkedExampleOnASceneChange) {
    const FilterInstance inst = readyInstance();
    // The range 16..235 is stretched to 0..255, so the gain is 255 / (235 - 16) = 1.16438. The 100
    // samples in bin 0 have no match in the store, which makes the distance 100 percent.
    const FrameMapping m = decideMapping(inst, statsOf(16, 235, 100, inst, false));
    EXPECT_TRUE(m.correctionNeeded);
    EXPECT_EQ(m.frameGain, 1.1643835616438356);
    EXPECT_EQ(m.sceneDifference, 100.0);
    EXPECT_TRUE(m.sceneChange);
    EXPECT_TRUE(m.mapped);
    EXPECT_EQ(m.blackLevel, 16);
    // On a scene change the frame's own gain and low level are used unsmoothed; the stored state
    // has no share in them.
    EXPECT_EQ(m.gain, m.frameGain);

    ToneTable tone;
    ChromaTable chroma;
    buildToneTable(m.blackLevel, m.gain, 0, 255, tone);
    buildChromaTable(m.gain, chroma);
    // Tone values round to nearest: 100 gives 84 * 1.16438 = 97.8, so 98, and 234 gives 253.8, so
    // 254. Inputs at or below the black level give 0.
    expectTable(tone.map, {{15, 0}, {16, 0}, {17, 1}, {100, 98}, {126, 128}, {234, 254}, {235, 255}}, "tone");
    // Chroma values are cut, not rounded: 127 gives 128 - 1.164 = 126.8, so 126, and 236 gives
    // 253.75, so 253. Using one rounding for both tables would break one of these two lists.
    expectTable(chroma.map, {{18, 0}, {19, 1}, {127, 126}, {128, 128}, {129, 129}, {236, 253}}, "chroma");
}

TEST(Correction, GainOneAndAQuarterWithBlackLevel21) {
    ToneTable tone;
    ChromaTable chroma;
    buildToneTable(21, 1.25, 0, 255, tone);
    buildChromaTable(1.25, chroma);
    // 23 is the tie case: 2 * 1.25 = 2.5 goes up to 3, which rounding halves to even would turn
    // into 2.
    expectTable(tone.map, {{0, 0}, {21, 0}, {22, 1}, {23, 3}, {100, 99}, {224, 254}, {225, 255}, {255, 255}},
                "tone");
    // 26 gives -127.5 + 128 = 0.5, cut to 0, and 230 gives 255.5, cut to 255. On both sides of 128
    // the cut goes downwards, so 127 becomes 126 while 129 stays 129.
    expectTable(chroma.map, {{0, 0}, {26, 0}, {27, 1}, {127, 126}, {128, 128}, {129, 129}, {229, 254}, {230, 255}},
                "chroma");
    buildChromaTable(1.0, chroma);
    for (int x = 0; x < 256; ++x) EXPECT_EQ(chroma.map[x], x) << "gain 1 is the identity";
}

// The entries follow (x - black) * gain + lo, then the two bounds, then 8 bits. With limits -5 and
// 300, input 6 gives 1 and 255 gives 250: lo shifts the result before it is saturated. With lo 200
// above hi 100, input 99 gives 199, below lo, so 200; input 100 gives 200, not below lo but above
// hi, so 100.
TEST(Correction, ToneTableLimits) {
    struct Case {
        const char* name;
        int32_t black;
        double gain;
        int32_t lo, hi;
        std::initializer_list<TableEntry> entries;
    };
    const Case cases[] = {
        // The lower bound is tested first: below lo gives lo, everything else hi.
        {"min above max", 100, 1.0, 200, 100, {{0, 200}, {99, 200}, {100, 100}, {255, 100}}},
        // Out-of-range limits are saturated into 8 bits.
        {"limits beyond 0..255", 0, 1.0, -5, 300, {{0, 0}, {4, 0}, {5, 0}, {6, 1}, {255, 250}}},
        {"min near INT32_MAX", 0, 1.0, INT32_MAX - 1, INT32_MAX, {{0, 255}, {255, 255}}},
        {"max near INT32_MIN", 0, 1.0, INT32_MIN, INT32_MIN + 1, {{0, 0}, {255, 0}}},
        {"black level far out", INT32_MIN, 1.0, 0, 255, {{0, 255}, {255, 255}}},
        {"huge gain saturates", 10, 1e300, 0, 255, {{9, 0}, {10, 0}, {11, 255}}},
        {"non-number gain", 10, std::numeric_limits<double>::quiet_NaN(), 0, 255, {{0, 0}, {255, 0}}},
    };
    for (const Case& c : cases) {
        ToneTable tone;
        buildToneTable(c.black, c.gain, c.lo, c.hi, tone);
        expectTable(tone.map, c.entries, c.name);
    }
}

TEST(Correction, ChromaTableLimits) {
    struct Case {
        const char* name;
        double gain;
        std::initializer_list<TableEntry> entries;
    };
    // The neutral value 128 has offset 0, so even a gain of 1e300 leaves it at 128. A non-number
    // gain makes the product non-number there too, and the whole table is expected to fall to 0.
    const Case cases[] = {
        // (x - 128) * gain + 128 far beyond int32 saturates before the clamp to 0..255.
        {"huge gain saturates", 1e300, {{0, 0}, {127, 0}, {128, 128}, {129, 255}, {255, 255}}},
        {"huge negative gain", -1e300, {{0, 255}, {127, 255}, {128, 128}, {129, 0}, {255, 0}}},
        {"non-number gain", std::numeric_limits<double>::quiet_NaN(), {{0, 0}, {128, 0}, {255, 0}}},
    };
    for (const Case& c : cases) {
        ChromaTable chroma;
        buildChromaTable(c.gain, chroma);
        expectTable(chroma.map, c.entries, c.name);
    }
}

TEST(Correction, SmoothedBlackLevelSaturatesBeyondInt32) {
    // A script may store a negative dynamicity: u = -1 and w = 2, so the stored
    // black level counts twice and the smoothed one leaves the int32 range.
    struct Case {
        int32_t stored, low, expected;
    };
    // The sum is 2 * stored - low. 1000 and 10 give 1990, which shows the weights; the other two
    // land near twice the int32 limits and must stop at the limit instead of wrapping.
    for (Case c : {Case{INT32_MAX, 0, INT32_MAX}, {INT32_MIN, 255, INT32_MIN}, {1000, 10, 1990}}) {
        FilterInstance inst = readyInstance([](FilterInstance& i) { i.dynamicity = -100; });
        inst.blackLevel = c.stored;
        // Has to come before statsOf, which copies this store into the frame.
        inst.prevSceneHistogram[0] = 100;
        const FrameMapping m = decideMapping(inst, statsOf(c.low, 200, 120, inst, true));
        // A scene change would take the frame's low level directly and skip the weights, so the
        // next check would test nothing. ASSERT ends the test here.
        ASSERT_FALSE(m.sceneChange);
        EXPECT_EQ(m.blackLevel, c.expected) << "stored " << c.stored;
    }
}

// In max mode the gain is the target over high - low. Otherwise it is the smaller of the range
// gain and the level gain, the target over the source level: with 100, 250 and 240 the range gives
// 255 / 150 = 1.7 and the level 255 / 240 = 1.0625, so the level wins.
TEST(Correction, FrameGainByMode) {
    struct Case {
        const char* name;
        int32_t mode, low, high, source;
        bool needed;
        double gain;
    };
    // The rows without correction must report gain exactly 1. With one level, high - low is 0 and
    // cannot be a divisor; 256 and -1 are the levels of a frame without samples, so their
    // difference is negative.
    const Case cases[] = {
        {"max: high lands on target", SourceMax, 20, 200, 200, true, 235.0 / 180.0 * 1.0},
        {"average: range gain smaller", SourceAverage, 0, 250, 150, true, 255.0 / 250.0},
        {"average: level gain smaller", SourceAverage, 100, 250, 240, true, 255.0 / 240.0},
        {"source level 0: level gain 1", SourceMedian, 0, 250, 0, true, 1.0},
        {"mode 5 treated as average", 5, 0, 250, 150, true, 255.0 / 250.0},
        {"already spans lo..target", SourceMax, 0, 255, 255, false, 1.0},
        {"one level", SourceMax, 40, 40, 40, false, 1.0},
        {"no samples", SourceAverage, 256, -1, 0, false, 1.0},
    };
    for (const Case& c : cases) {
        FilterInstance inst = readyInstance([&](FilterInstance& i) { i.sourceMode = c.mode; });
        // Applies to the first row alone: it moves the target for level 200 to 235, so the
        // expected gain differs from the 255 / 180 a target of 255 would give.
        if (c.mode == SourceMax && c.high == 200) inst.targetCurve[200] = 235;
        const FrameMapping m = decideMapping(inst, statsOf(c.low, c.high, c.source, inst, false));
        EXPECT_EQ(m.correctionNeeded, c.needed) << c.name;
        EXPECT_EQ(m.frameGain, c.gain) << c.name;
    }
}

TEST(Correction, OutOfRangeLimitsInTheGainUseSixtyFourBitDifferences) {
    FilterInstance inst = readyInstance([](FilterInstance& i) {
        i.minBrightness = INT32_MIN;
        i.maxBrightness = INT32_MAX;
    });
    inst.targetCurve[100] = INT32_MAX;
    const FrameMapping m = decideMapping(inst, statsOf(0, 200, 100, inst, false));
    // 4294967295 is INT32_MAX - INT32_MIN, which does not fit int32. The level gain must count its
    // target from minBrightness as well: 2147483647 / 100 = 21474836.47 would be just under the
    // expected 21474836.475 and would win as the smaller.
    EXPECT_EQ(m.frameGain, 4294967295.0 / 200.0);
}

TEST(Correction, SceneChangeAtExactlyTheThreshold) {
    struct Case {
        int32_t threshold;
        bool sceneChange;
    };
    // A difference equal to the threshold counts as a scene change, so the comparison is "at
    // least".
    for (Case c : {Case{19, true}, {20, true}, {21, false}}) {
        FilterInstance inst = readyInstance([&](FilterInstance& i) { i.sceneChangeThreshold = c.threshold; });
        inst.prevSceneHistogram[0] = 100;
        FrameStats s = statsOf(0, 100, 50, inst, false);  // 100 in bin 0
        s.sceneHistogram.bins[0] = 90;
        // Moving 10 samples counts twice, once in the bin they leave and once in the bin they
        // enter: |100 - 90| + |0 - 10| = 20.
        s.sceneHistogram.bins[1] = 10;  // distance 20 of 100
        const FrameMapping m = decideMapping(inst, s);
        EXPECT_EQ(m.sceneDifference, 20.0);
        EXPECT_EQ(m.sceneChange, c.sceneChange) << "threshold " << c.threshold;
    }
}

// Inputs where another order of the double operations gives another double,
// found by a search over small values: the scene difference divides before it
// multiplies by 100 (so 58 of 100 is just below 58 and no scene change at
// threshold 58), and the smoothed gain is w * gain + u * frameGain.
TEST(Correction, OrderOfTheDoubleOperations) {
    struct SceneCase {
        int32_t stored, frame0, frame1;  // bin 0 stored; bins 0 and 1 of the frame
        int32_t threshold;
        double difference;
        bool sceneChange;
    };
    // The divisor is the sum of the frame's own bins. In the second row the store holds 79 and the
    // frame 50, so the distance 29 is divided by 50, neither by 79 nor by the pixelCount of 100.
    // The last two rows share one difference and differ in the threshold: 28.99 passes 28 but not
    // 29.
    const SceneCase scenes[] = {
        {100, 71, 29, 58, 57.999999999999993, false},  // 58 / 100 * 100
        {79, 50, 0, 58, 57.999999999999993, false},    // 29 / 50 * 100
        {129, 100, 0, 29, 28.999999999999996, false},  // 29 / 100 * 100
        {129, 100, 0, 28, 28.999999999999996, true},
    };
    for (const SceneCase& c : scenes) {
        FilterInstance inst = readyInstance([&](FilterInstance& i) { i.sceneChangeThreshold = c.threshold; });
        inst.prevSceneHistogram[0] = c.stored;
        FrameStats s = statsOf(0, 100, 50, inst, false);
        s.sceneHistogram.bins[0] = c.frame0;
        s.sceneHistogram.bins[1] = c.frame1;
        const FrameMapping m = decideMapping(inst, s);
        EXPECT_EQ(m.sceneDifference, c.difference) << c.stored << " " << c.frame0 << " " << c.frame1;
        EXPECT_EQ(m.sceneChange, c.sceneChange) << c.stored << " " << c.frame0 << " " << c.frame1;
    }

    struct GainCase {
        int32_t dynamicity;
        double stored;
        int32_t low, high, target;  // SourceMax: frameGain = target / (high - low)
        double gain;
    };
    // Dynamicity 5 gives u = 0.05 and w = 0.95. First row: the frame gain is 250 / (200 - 150) =
    // 5, so 0.95 * 0.25 + 0.05 * 5 = 0.4875. The literals are exact doubles; a tolerance would
    // hide a change in the order of operations.
    const GainCase gains[] = {
        {5, 0.25, 150, 200, 250, 0.48749999999999999},   // frameGain 5
        {5, 0.375, 0, 200, 25, 0.36249999999999993},     // frameGain 0.125
        {5, 0.125, 120, 200, 150, 0.21249999999999999},  // frameGain 1.875
    };
    for (const GainCase& c : gains) {
        FilterInstance inst = readyInstance([&](FilterInstance& i) {
            i.dynamicity = c.dynamicity;
            i.sourceMode = SourceMax;
        });
        // In max mode the target is looked up at the high level, so this one entry fixes the frame
        // gain of the row.
        inst.targetCurve[c.high] = c.target;
        inst.gain = c.stored;
        inst.prevSceneHistogram[0] = 100;
        const FrameMapping m = decideMapping(inst, statsOf(c.low, c.high, c.high, inst, true));
        ASSERT_FALSE(m.sceneChange);
        EXPECT_EQ(m.gain, c.gain) << "stored " << c.stored << ", frame gain " << m.frameGain;
    }
}

// Black levels used for frames of a steady lowLevel, from a given stored level.
std::vector<int32_t> blackLevelsUsed(int32_t dynamicity, int32_t from, int32_t low, int frames) {
    FilterInstance inst = readyInstance([&](FilterInstance& i) { i.dynamicity = dynamicity; });
    inst.blackLevel = from;
    inst.prevSceneHistogram[0] = 100;
    std::vector<int32_t> used;
    for (int n = 0; n < frames; ++n) {
        const FrameMapping m = decideMapping(inst, statsOf(low, 200, 120, inst, true));
        EXPECT_FALSE(m.sceneChange);
        // decideMapping leaves the instance as it is, so the result is fed back by hand to become
        // the stored state of the next frame. The histogram needs no update, as statsOf hands the
        // same one back.
        inst.blackLevel = m.blackLevel;
        inst.gain = m.gain;
        used.push_back(m.blackLevel);
    }
    return used;
}

TEST(Correction, SmoothedBlackLevelTruncates) {
    // Cutting stalls the rise before the goal: 21 gives 18.9 + 3 = 21.9, again 21, so a level of
    // 30 is never reached from below.
    EXPECT_EQ(blackLevelsUsed(10, 0, 30, 20),
              (std::vector<int32_t>{3, 5, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 21, 21, 21, 21, 21}));
    // From above the goal is reached, because the cut works in the same direction: 31 gives 27.9 +
    // 3 = 30.9, so 30, and 30 then stays.
    EXPECT_EQ(blackLevelsUsed(10, 60, 30, 22),
              (std::vector<int32_t>{57, 54, 51, 48, 46, 44, 42, 40, 39, 38, 37,
                                    36, 35, 34, 33, 32, 31, 30, 30, 30, 30, 30}));
    // 3 * 0.99 + 3 * 0.01 is just below 3.
    EXPECT_EQ(blackLevelsUsed(1, 3, 3, 1), (std::vector<int32_t>{2}));
    // With dynamicity 10 a steady level must hold for the whole 8-bit range. This depends on how
    // the two products round as doubles, so a rewritten formula can fail at single levels.
    for (int32_t level = 0; level < 256; ++level)
        EXPECT_EQ(blackLevelsUsed(10, level, level, 1), (std::vector<int32_t>{level}));
}

TEST(Correction, DynamicityHundredMapsEvenWithoutCorrection) {
    FilterInstance inst = readyInstance([](FilterInstance& i) { i.dynamicity = 100; });
    // Stored values far from the frame's own: at dynamicity 100 their weight is 0, so a trace of
    // 3.0 or 99 in the result would show a wrong weight.
    inst.gain = 3.0;
    inst.blackLevel = 99;
    inst.prevSceneHistogram[0] = 100;
    const FrameMapping m = decideMapping(inst, statsOf(0, 255, 255, inst, true));
    EXPECT_FALSE(m.correctionNeeded);
    // Within a scene the frame is mapped even at frame gain 1; passing it through belongs to the
    // scene change branch.
    EXPECT_TRUE(m.mapped);
    EXPECT_EQ(m.gain, 1.0);
    EXPECT_EQ(m.blackLevel, 0);
}

// Runs a frame through processFrame into a fresh destination, which must
// not be written beyond its rows.
HostFrame run(FilterInstance& inst, HostFrame& src, RowOrder order = RowOrder::HostDefault, int32_t padding = -1) {
    // The destination has the shape of the source but its own row order and padding, so a pass
    // that takes the source pitch for the destination shows up.
    HostFrame dst = test::likeFrame(src, order, padding);
    EXPECT_EQ(processFrame(inst, test::engineView(src), test::engineView(dst)), 0);
    EXPECT_TRUE(dst.paddingIntact()) << "the pass wrote beyond a row";
    return dst;
}

TEST(Correction, UniformFrameShownOnceThenFlat) {
    for (bool planar : {false, true}) {
        FilterInstance inst = readyInstance();
        HostFrame f = planar ? test::yuv420Frame(4, 4) : test::xrgbFrame(4, 4);
        test::fill(f, 0, 128);
        if (planar) test::fill(f, 1, 90), test::fill(f, 2, 160);
        HostFrame first = run(inst, f);
        EXPECT_TRUE(first.sameContent(f)) << "a scene change with no correction copies";
        // The copied frame still stores its low level. That is why the next one goes flat: the
        // black level stays 128 and the tone table sends 128 to 0.
        EXPECT_EQ(inst.blackLevel, 128);
        EXPECT_EQ(inst.gain, 1.0);

        HostFrame second = run(inst, f);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x) {
                if (planar) {
                    EXPECT_EQ(second.at(0, x, y), 0);
                } else {
                    for (int c = 0; c < 3; ++c) EXPECT_EQ(second.at(0, x * 4 + c, y), 0);
                    EXPECT_EQ(second.at(0, x * 4 + 3, y), 128) << "X is copied";
                }
            }
        if (planar) {
            EXPECT_EQ(second.at(1, 0, 0), 90) << "gain 1 leaves chroma";
        }
    }
}

TEST(Correction, EmptyFrameWritesNothingAndIsAlwaysASceneChange) {
    for (bool planar : {false, true}) {
        FilterInstance inst = readyInstance();
        // A value other than 0, so that the check below proves the empty frame reset it.
        inst.sourceLevel = 200;
        HostFrame src = planar ? test::yuv420Frame(0, 0) : test::xrgbFrame(0, 4);
        run(inst, src);
        // 256 is the low level of a frame without samples, one above the largest sample value.
        EXPECT_EQ(inst.blackLevel, 256);
        EXPECT_EQ(inst.gain, 1.0);
        EXPECT_EQ(inst.sourceLevel, 0);
        // The emptied store makes the next frame a scene change, since none of its samples find a
        // match.
        for (int i = 0; i < 96; ++i) EXPECT_EQ(inst.prevSceneHistogram[i], 0);

        HostFrame next = planar ? test::yuv420Frame(4, 2) : test::xrgbFrame(4, 2);
        test::fillPattern(next, 5, 40, 180);
        run(inst, next);
        // Smoothing from the 256 would show clearly: a low level of 40 would give 0.9 * 256 + 4,
        // cut to 234.
        EXPECT_EQ(inst.blackLevel, measureFrame(test::engineView(next), 4, 2, SourceAverage).lowLevel)
            << "the 256 is replaced before it is used";
    }
}

TEST(Correction, XByteIsCopiedOnEveryBranch) {
    HostFrame f = test::xrgbFrame(3, 2);
    test::fillPattern(f, 21);
    FilterInstance inst = readyInstance();
    HostFrame sceneChange = run(inst, f);    // mapped on a scene change
    HostFrame smoothed = run(inst, f);       // smoothing branch
    HostFrame uniform = test::xrgbFrame(3, 2);
    // The colour is one grey level, so no correction is needed, while X differs from pixel to
    // pixel and a copy from the wrong place is noticed.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) test::setPixel(uniform, x, y, 7, 7, 7, static_cast<uint8_t>(x * 50 + y));
    // A new instance is needed to reach the copy: its first frame is a scene change, while a
    // second frame of the same scene would be mapped.
    FilterInstance fresh = readyInstance();
    HostFrame passed = run(fresh, uniform);  // passed through
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(sceneChange.at(0, x * 4 + 3, y), f.at(0, x * 4 + 3, y));
            EXPECT_EQ(smoothed.at(0, x * 4 + 3, y), f.at(0, x * 4 + 3, y));
            EXPECT_EQ(passed.at(0, x * 4 + 3, y), x * 50 + y);
        }
}

TEST(Correction, PitchesAndRowOrderDoNotChangeTheResult) {
    for (bool planar : {false, true}) {
        FilterInstance a = readyInstance(), b = readyInstance();
        HostFrame down = planar ? test::yuv420Frame(9, 7, RowOrder::TopDown, 0) : test::xrgbFrame(9, 7, RowOrder::TopDown, 0);
        HostFrame up = planar ? test::yuv420Frame(9, 7, RowOrder::BottomUp, 13)
                              : test::xrgbFrame(9, 7, RowOrder::BottomUp, 12);
        // Both instances live through three frames, so a difference in measuring would also carry
        // into later frames through the stored state.
        for (uint32_t seed : {1u, 2u, 3u}) {
            test::fillPattern(down, seed, 20, 200);
            test::fillPattern(up, seed, 20, 200);
            HostFrame outDown = run(a, down, RowOrder::TopDown, 0);
            HostFrame outUp = run(b, up, RowOrder::BottomUp, 5);
            EXPECT_TRUE(outDown.sameContent(outUp)) << "seed " << seed;
        }
        // Compares the records byte for byte, including fields that have no check of their own
        // here.
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    }
}

// Hosts that filter the frame they are given (OBS, GStreamer in place) pass
// one view as source and destination: every branch then gives the bytes of a
// separate destination, and no kernel copies a row onto itself.
TEST(Correction, InPlaceGivesTheBytesOfASeparateDestination) {
    for (bool planar : {false, true}) {
        SCOPED_TRACE(planar ? "4:2:0" : "XRGB");
        FilterInstance apart = readyInstance(), inPlace = readyInstance();
        for (int frame = 0; frame < 5; ++frame) {
            // Built anew for each frame, because the in-place call below overwrites it with
            // output.
            HostFrame f = planar ? test::yuv420Frame(9, 5) : test::xrgbFrame(9, 5);
            if (frame >= 3)
                for (int p = 0; p < f.planes(); ++p) test::fill(f, p, 128);  // shown once, then passed through
            else
                test::fillPattern(f, static_cast<uint32_t>(frame % 2 + 1), 30, 200);  // scene changes, smoothing
            // Must run before the in-place call, while f still holds the input.
            const HostFrame expected = run(apart, f);
            EXPECT_EQ(processFrame(inPlace, test::engineView(f), test::engineView(f)), 0);
            EXPECT_TRUE(f.sameContent(expected)) << "frame " << frame;
        }
        EXPECT_EQ(0, std::memcmp(&apart, &inPlace, sizeof apart));
    }
}

TEST(Correction, PlanarOddSizesWriteTheWholeChromaPlanes) {
    for (auto [w, h] : {std::pair{5, 3}, std::pair{1, 1}, std::pair{6, 5}, std::pair{7, 2}}) {
        // The uniform luma plane gives a first frame that is copied with gain 1. The chroma table
        // is then the identity, so one expectation covers the mapped and the copied branch.
        for (bool mapped : {true, false}) {
            FilterInstance inst = readyInstance();
            HostFrame src = test::yuv420Frame(w, h);
            if (mapped)
                test::fillPattern(src, 9, 30, 220);
            else
                test::fill(src, 0, 50);
            test::fill(src, 1, 100);
            test::fill(src, 2, 150);
            // Differs from the 100 around it, so a pass that leaves out the last column or row of
            // an odd-sized plane cannot match by chance. Even 1x1 has one chroma sample.
            src.at(1, src.rowBytes(1) - 1, src.rows(1) - 1) = 120;  // the last, unmeasured, sample
            HostFrame dst = run(inst, src);
            ChromaTable chroma;
            // The instance has seen one frame, a scene change, so its stored gain is the one the
            // pass used.
            buildChromaTable(inst.gain, chroma);
            for (int p : {1, 2})
                for (int32_t y = 0; y < dst.rows(p); ++y)
                    for (int32_t x = 0; x < dst.rowBytes(p); ++x)
                        EXPECT_EQ(dst.at(p, x, y), chroma.map[src.at(p, x, y)])
                            << w << "x" << h << " plane " << p << " (" << x << ", " << y << ")";
        }
    }
}

TEST(Correction, BothPassesRecordTheSourceLevelForTheGraph) {
    for (bool planar : {false, true}) {
        FilterInstance inst = readyInstance();
        inst.graphValid = true;
        HostFrame f = planar ? test::yuv420Frame(2, 2) : test::xrgbFrame(2, 2);
        test::fill(f, 0, 60);
        run(inst, f);
        EXPECT_EQ(inst.sourceLevel, 60);
        // A changed source level marks the graph as outdated. The pass clears the flag but does
        // not set it, so the test sets it again before the second run.
        EXPECT_FALSE(inst.graphValid);
        inst.graphValid = true;
        run(inst, f);
        EXPECT_TRUE(inst.graphValid) << "an unchanged level leaves the graph alone";
    }
}

TEST(Correction, StateIsStoredAfterEveryFrame) {
    // (b, g, r) = (10, 20, 30) and (200, 0, 100): low 0, high 200, average of
    // the brightest channels 115, target 255; the range gain 255 / 200 is the
    // smaller, and the first frame after the defaults is a scene change.
    FilterInstance inst = readyInstance();
    HostFrame f = test::xrgbFrame(2, 1);
    test::setPixel(f, 0, 0, 10, 20, 30);
    test::setPixel(f, 1, 0, 200, 0, 100);
    run(inst, f);
    std::vector<int32_t> stored(inst.prevSceneHistogram.values, inst.prevSceneHistogram.values + 96);
    std::vector<int32_t> expected(96, 0);
    // Each channel has 32 bins of 8 levels, with b from 0, g from 32 and r from 64. (10, 20, 30)
    // falls in 1, 32 + 2 and 64 + 3; (200, 0, 100) in 25, 32 + 0 and 64 + 12.
    for (int bin : {1, 25, 32, 34, 67, 76}) expected[bin] = 1;
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(inst.blackLevel, 0);
    EXPECT_EQ(inst.gain, 1.275);
    EXPECT_EQ(inst.sourceLevel, 115);

    // The same frame again: no scene change, smoothed from the stored state.
    inst.gain = 2.0;
    inst.blackLevel = 50;
    run(inst, f);
    stored.assign(inst.prevSceneHistogram.values, inst.prevSceneHistogram.values + 96);
    // The counts are still 1: a frame replaces the stored histogram and does not add to it.
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(inst.blackLevel, 45);  // 50 * 0.9 + 0 * 0.1, truncated
    EXPECT_EQ(inst.gain, 1.9275);    // 0.9 * 2 + 0.1 * 1.275
}

TEST(Correction, ByteCopiedRecordRunsLikeItsOriginalAndIndependently) {
    for (bool planar : {false, true}) {
        FilterInstance original = readyInstance();
        HostFrame f = planar ? test::yuv420Frame(6, 4) : test::xrgbFrame(6, 4);
        test::fillPattern(f, 1, 20, 200);
        run(original, f);

        // A raw byte array has no alignment of its own, so alignas is needed before it can be used
        // as a FilterInstance.
        alignas(FilterInstance) unsigned char bytes[sizeof(FilterInstance)];
        // Taken after one frame, so the copy starts from a measured state and not from the
        // defaults.
        std::memcpy(bytes, &original, sizeof bytes);
        FilterInstance& copy = *reinterpret_cast<FilterInstance*>(bytes);
        for (uint32_t seed : {2u, 3u, 4u}) {
            test::fillPattern(f, seed, 10 * seed, 180 + seed);
            EXPECT_TRUE(run(original, f).sameContent(run(copy, f)));
        }
        EXPECT_EQ(0, std::memcmp(&copy, &original, sizeof copy));

        copy.minBrightness = 50;
        // The target curve is derived from the settings, so it has to be rebuilt after
        // minBrightness changes.
        rebuildTargetCurve(copy);
        copy.prevSceneHistogram[0] = 0;
        // The original keeping its values shows that the two records share no storage, the curve
        // included.
        EXPECT_EQ(original.minBrightness, 0);
        EXPECT_EQ(original.targetCurve[0], 0);
        test::fillPattern(f, 9, 20, 200);
        const HostFrame fromOriginal = run(original, f);
        // The copy now lifts its output by a minimum of 50, so the same input must give other
        // bytes.
        EXPECT_FALSE(fromOriginal.sameContent(run(copy, f)));
    }
}

TEST(Correction, OutOfRangeSettingsRunCleanly) {
    // The values are filled in by position, so a new or moved field in FilterSettings changes what
    // each row tests.
    const FilterSettings cases[] = {
        {-5, 300, 10, 20, 26, 50, 1, 0, 50},
        {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 300, 0, 7, -20, 260},
        {INT32_MAX, INT32_MIN, -100, 100, INT32_MIN, INT32_MAX, 0, INT32_MAX, INT32_MIN},
        {0, 255, 1000, 1, 26, 50, 2, 0, 50},
    };
    for (const FilterSettings& s : cases) {
        // The cast assigns the settings part alone and leaves the rest of the instance as it is.
        FilterInstance inst = readyInstance([&](FilterInstance& i) { static_cast<FilterSettings&>(i) = s; });
        // One instance serves both formats in turn, so the planar frames start from the state the
        // packed ones left behind.
        for (bool planar : {false, true}) {
            HostFrame f = planar ? test::yuv420Frame(5, 3) : test::xrgbFrame(5, 3);
            for (uint32_t seed = 0; seed < 6; ++seed) {
                test::fillPattern(f, seed, seed * 20, 255 - seed * 10);
                run(inst, f);
                // Whatever the settings, the level must stay usable as an index into a 256-entry
                // curve. run itself checks the return value and the row padding.
                EXPECT_GE(inst.sourceLevel, 0);
                EXPECT_LE(inst.sourceLevel, 255);
            }
        }
    }
}

}  // namespace
}  // namespace lumaglide
