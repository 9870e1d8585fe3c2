// The record's life as the front ends drive it: the start, a changed
// setting, a user's settings line, the limited range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/lifecycle.h"
#include "support/instances.h"

namespace lumaglide {
namespace {

using test::readyInstance;
using test::zeroFilledInstance;

// A record in mid-stream: a stored histogram and smoothed state, as after frames.
FilterInstance midStream() {
    FilterInstance inst = readyInstance();
    // Bin i holds i + 1, so even bin 0 is non-zero and a cleared histogram cannot be mistaken for
    // the one stored here.
    for (int i = 0; i < sceneHistogramBins; ++i) inst.prevSceneHistogram[i] = i + 1;
    inst.gain = 1.5;
    inst.blackLevel = 7;
    return inst;
}

// True only if every bin is zero. A restart that missed a single bin reads as not cleared, since
// midStream() leaves no bin at zero.
bool histogramCleared(const FilterInstance& inst) {
    for (int i = 0; i < sceneHistogramBins; ++i)
        if (inst.prevSceneHistogram[i] != 0) return false;
    return true;
}

bool sameCurve(const FilterInstance& a, const FilterInstance& b) {
    return std::memcmp(a.targetCurve.values, b.targetCurve.values, sizeof a.targetCurve.values) == 0;
}

TEST(Lifecycle, StartGivesAnUninitialisedRecordTheDefaultsAndTheCurve) {
    FilterInstance inst = zeroFilledInstance();
    startInstance(inst);
    const FilterInstance expected = readyInstance();
    // Only the settings part of the record is compared here, through its base type; the curve lies
    // outside it and is checked on its own below.
    EXPECT_EQ(std::memcmp(static_cast<const FilterSettings*>(&inst), static_cast<const FilterSettings*>(&expected),
                          sizeof(FilterSettings)),
              0);
    EXPECT_TRUE(sameCurve(inst, expected));

    // An initialised record keeps its settings and gets their curve.
    FilterInstance edited = readyInstance([](FilterInstance& i) { i.maxBrightness = 200; });
    // The -1 marks a stale entry. Finding 200 there after the start shows that the curve was built
    // again and that it follows the record's edited maximum.
    edited.targetCurve[100] = -1;
    startInstance(edited);
    EXPECT_EQ(edited.maxBrightness, 200);
    EXPECT_EQ(edited.targetCurve[100], 200);
}

// Every setting, a new value: the curve is rebuilt for those that shape it
// and the smoothing restarts for those that restart it, as the dialog's
// sliders and the settings table say.
TEST(Lifecycle, AChangedSettingRebuildsAndRestartsWhereTheTableSays) {
    struct Case {
        // The member pointer serves twice: it finds the setting's row in the table and reads the
        // value back from the record, so a case does not depend on the order of the table.
        int32_t FilterSettings::*member;
        int32_t value;
        bool rebuilds, restarts;
    };
    // Each value has to differ from the one readyInstance() gives, because changeSetting() returns
    // false for an equal value. The source mode is the one setting here that restarts the
    // smoothing and leaves the curve alone.
    const Case cases[] = {
        {&FilterSettings::minBrightness, 30, true, true},   {&FilterSettings::maxBrightness, 200, true, true},
        {&FilterSettings::dynamicity, 50, false, false},    {&FilterSettings::sceneChangeThreshold, 5, false, false},
        {&FilterSettings::curveEnd, 100, true, true},       {&FilterSettings::startAngle, 120, true, true},
        {&FilterSettings::sourceMode, SourceMax, false, true}, {&FilterSettings::curveStart, 10, true, true},
        {&FilterSettings::endAngle, 20, true, true},
    };
    for (const Case& c : cases) {
        const SettingInfo& setting = settingsTable[settingIndex(c.member)];
        SCOPED_TRACE(setting.name);
        FilterInstance inst = midStream();
        inst.targetCurve[255] = -1;  // a stale entry shows whether the curve was rebuilt
        // Set beforehand so that both outcomes show: the flag has to drop when the curve is
        // rebuilt and to stay up otherwise.
        inst.graphValid = true;
        EXPECT_TRUE(changeSetting(inst, setting, c.value));
        EXPECT_EQ(inst.*c.member, c.value);
        EXPECT_EQ(inst.targetCurve[255] != -1, c.rebuilds);
        EXPECT_EQ(!inst.graphValid, c.rebuilds);
        EXPECT_EQ(histogramCleared(inst), c.restarts);
        EXPECT_EQ(inst.gain, 1.5) << "the smoothed state is the frame pass's";
        EXPECT_EQ(inst.blackLevel, 7);

        // The same value again changes nothing.
        FilterInstance again = midStream();
        // Written straight into the record, past changeSetting(), so the curve stays stale and the
        // histogram filled. A needless rebuild or restart by the call below would then overwrite
        // the -1 or clear the bins.
        again.*c.member = c.value;
        again.targetCurve[255] = -1;
        EXPECT_FALSE(changeSetting(again, setting, c.value));
        EXPECT_EQ(again.targetCurve[255], -1);
        EXPECT_FALSE(histogramCleared(again));
    }
}

TEST(Lifecycle, ASettingsLineAppliesAsTheScriptFunctionAndRestartsOnlyWhenItMust) {
    struct Case {
        const char* line;
        bool accepted, restarts;
        size_t warnings;
    };
    const Case cases[] = {
        {"Config(16, 235, 10, 20, 26, 50, 1, 0, 50)", true, true, 0},
        {"0 255 40 20 26 50 1 0 50", true, false, 0},  // dynamicity alone: smoothing goes on
        {"0, 255, 10, 20, 26, 50, 1, 0, 50", true, false, 0},  // the defaults again
        {"16 235 10 20 26 50 1", true, true, 1},       // seven values: a warning
        {"0 255 0 20 26 50 1 0 50", true, true, 1},    // dynamicity 0: the defaults
        {"16 235 10", false, false, 0},
        {"Config(16, x)", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FilterInstance inst = midStream();
        // Taken before the call so that a refused line can be checked against the whole record,
        // with its curve, histogram and smoothed state, and not just its settings.
        const FilterInstance before = inst;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_EQ(applySettingsLine(inst, c.line, "config", warnings, error), c.accepted);
        EXPECT_EQ(warnings.size(), c.warnings);
        if (!c.accepted) {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(std::memcmp(&inst, &before, sizeof inst), 0) << "a refused line changes nothing";
            continue;
        }
        EXPECT_TRUE(error.empty());
        // Spelling out the defaults keeps the histogram, whereas a dynamicity of 0 is expected to
        // clear it and to add a warning.
        EXPECT_EQ(histogramCleared(inst), c.restarts);
        // The expected record takes the other route: the parsed values go into a zeroed record
        // first and the start follows, since the curve is built from the settings it finds. The
        // number of values is passed on, so the line of seven is applied as seven.
        FilterInstance expected = zeroFilledInstance();
        std::vector<int32_t> values;
        // Fatal on failure, because the steps below need the parsed values.
        ASSERT_TRUE(parseSettingsLine(c.line, values, error));
        applyConfigArguments(expected, values.data(), static_cast<int>(values.size()));
        startInstance(expected);
        EXPECT_EQ(std::memcmp(static_cast<const FilterSettings*>(&inst),
                              static_cast<const FilterSettings*>(&expected), sizeof(FilterSettings)),
                  0);
        EXPECT_TRUE(sameCurve(inst, expected));
    }
}

TEST(Lifecycle, TheLimitedRangeFillsOnlyTheLimitsNotGiven) {
    struct Case {
        bool minimumGiven, maximumGiven;
        int32_t minimum, maximum;
    };
    // 3 and 250 differ from the limits 16 and 235, so a kept value and a filled one cannot be
    // confused. With only the minimum given, 3 stays and 250 becomes 235; with neither given, both
    // are replaced, so the flags decide and not the values held.
    const Case cases[] = {{false, false, 16, 235}, {true, false, 3, 235}, {false, true, 16, 250}, {true, true, 3, 250}};
    for (const Case& c : cases) {
        FilterSettings s = defaultSettings;
        s.minBrightness = 3;
        s.maxBrightness = 250;
        applyLimitedRange(s, c.minimumGiven, c.maximumGiven);
        EXPECT_EQ(s.minBrightness, c.minimum);
        EXPECT_EQ(s.maxBrightness, c.maximum);
    }
}

}  // namespace
}  // namespace lumaglide
