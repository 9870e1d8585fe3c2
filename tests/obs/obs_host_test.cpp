// The module inside libobs itself: frames of every format the filter reads
// sent through a real async source with the Lumaglide filter, read back by a
// capture filter after it, and compared bit for bit with lumaglide on the
// same frames; the panel against the settings table; settings changed while
// frames flow; the source starting again; a format the filter does not read.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/correction.h"
#include "engine/lifecycle.h"
#include "engine/settings.h"
#include "obs_host.h"
#include "reference.h"

namespace lumaglide::test::obshost {
namespace {

constexpr uint64_t frameInterval = 33'333'333;  // nanoseconds, 30 frames a second

// Deterministic noise.
uint8_t noise(uint32_t seed, uint32_t x, uint32_t y) {
    uint32_t s = seed * 2654435761u ^ (x * 40503u + y * 2246822519u);
    s ^= s >> 15;
    s *= 2246822519u;
    s ^= s >> 13;
    return static_cast<uint8_t>(s >> 24);
}

// A clip of `count` frames: a dim, flat scene growing slowly brighter, then
// from frame `cut` on (when below count) a brighter scene of more contrast.
// Luma and the B, G, R bytes follow the scene; chroma stays near grey; the
// fourth byte of RGB pixels is noise, which must come through unchanged.
std::vector<TestFrame> clip(video_format format, uint32_t width, uint32_t height, int count, int cut,
                            bool fullRange = true, uint64_t firstTimestamp = 1'000'000'000) {
    std::vector<TestFrame> frames;
    const FormatShape& shape = shapeOf(format);
    for (int i = 0; i < count; ++i) {
        TestFrame f = blankFrame(format, width, height);
        f.timestamp = firstTimestamp + static_cast<uint64_t>(i) * frameInterval;
        f.fullRange = fullRange;
        const bool second = i >= cut;
        const int base = second ? 100 + 2 * (i - cut) : 40 + 3 * i, span = second ? 90 : 45;
        const uint32_t seed = second ? 7 : 3;
        for (int p = 0; p < shape.planes; ++p) {
            const int32_t rowBytes = f.rowBytes(p);
            const int bytes = shape.bytesPerSample;
            for (int32_t y = 0; y < f.rows(p); ++y)
                for (int32_t x = 0; x < rowBytes; x += bytes) {
                    uint8_t* sample = &f.plane[p][static_cast<size_t>(y) * rowBytes + x];
                    const uint8_t n = noise(seed + p, x, y);
                    uint8_t level;
                    const bool chroma = shape.yuv && (p > 0 || (shape.packedLuma >= 0 && x % 2 != shape.packedLuma));
                    if (!shape.yuv && shape.plane[0].bytesPerGroup == 4 && x % 4 == 3)
                        level = noise(99 + i, x, y);
                    else if (chroma)
                        level = static_cast<uint8_t>(108 + n % 40);
                    else
                        level = static_cast<uint8_t>(base + n % span + (shape.yuv ? 0 : 5 * (x % 4)));
                    if (bytes == 1) {
                        sample[0] = level;
                    } else {  // the level at 10 bits, its two low bits noise too
                        const uint16_t deep = static_cast<uint16_t>((level << 2 | (n >> 6)) << shape.shift);
                        sample[0] = static_cast<uint8_t>(deep);
                        sample[1] = static_cast<uint8_t>(deep >> 8);
                    }
                }
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

// How many frames the filter changed, and whether all equal lumaglide's.
struct Comparison {
    size_t frames = 0, changed = 0, equal = 0;
    std::string firstDifference;
};

Comparison compare(const std::vector<TestFrame>& input, const std::vector<TestFrame>& filtered,
                   const std::vector<TestFrame>& expected) {
    Comparison c;
    c.frames = filtered.size();
    for (size_t i = 0; i < filtered.size() && i < input.size() && i < expected.size(); ++i) {
        bool same = true, changed = false;
        for (int p = 0; p < shapeOf(input[i].format).planes; ++p) {
            changed = changed || filtered[i].plane[p] != input[i].plane[p];
            if (filtered[i].plane[p] == expected[i].plane[p]) continue;
            same = false;
            if (c.firstDifference.empty()) {
                size_t at = 0;
                while (filtered[i].plane[p][at] == expected[i].plane[p][at]) ++at;
                char text[160];
                std::snprintf(text, sizeof text, "frame %zu plane %d byte %zu: %d, lumaglide %d", i, p, at,
                              filtered[i].plane[p][at], expected[i].plane[p][at]);
                c.firstDifference = text;
            }
        }
        c.changed += changed;
        c.equal += same;
    }
    return c;
}

// Frames through the filter and through lumaglide must agree, and the filter
// must have changed some (so that it ran at all).
void expectLikeLumaglide(const std::vector<TestFrame>& input, const std::vector<TestFrame>& filtered,
                         const std::vector<TestFrame>& expected, const std::string& what) {
    const Comparison c = compare(input, filtered, expected);
    EXPECT_EQ(filtered.size(), input.size()) << what << ": frames lost in the chain";
    EXPECT_EQ(expected.size(), input.size()) << what << ": lumaglide's frames";
    EXPECT_EQ(c.equal, input.size()) << what << ": " << c.firstDifference;
    EXPECT_GT(c.changed, 0u) << what << ": the filter changed nothing";
}

std::vector<TestFrame> reference(const std::vector<TestFrame>& frames, const std::vector<std::string>& options) {
    std::string error;
    std::vector<TestFrame> expected = lumaglideFrames(frames, options, error);
    EXPECT_EQ(error, "");
    return expected;
}

std::vector<TestFrame> slice(const std::vector<TestFrame>& frames, size_t from, size_t to) {
    return std::vector<TestFrame>(frames.begin() + from, frames.begin() + to);
}

class Host : public testing::Environment {
public:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(startHost(why)) << why;
        std::printf("libobs: %s\n", rendererLine().c_str());
        // The module chose the kernel set that this entry forces, and said so.
        if (const char* forced = std::getenv("LUMAGLIDE_KERNELS")) {
            const std::vector<std::string> log = moduleLog();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log[0].rfind(std::string("[lumaglide] kernels: ") + forced + ";", 0), 0u) << log[0];
        }
    }
    void TearDown() override { stopHost(); }
};

// libobs starts once for the program, before the first test.
testing::Environment* const host = testing::AddGlobalTestEnvironment(new Host);

// ---- every format, against lumaglide

struct FormatCase {
    const char* name;
    video_format format;
    uint32_t width, height;
    bool fullRange;
    std::string settings;              // the filter's settings, as JSON
    std::vector<std::string> options;  // lumaglide's for the same
};

// A case whose settings are a settings line, which the filter and lumaglide
// both take.
FormatCase lineCase(const char* name, video_format format, uint32_t width, uint32_t height, bool fullRange,
                    const std::string& line) {
    return {name, format, width, height, fullRange, "{\"config\":\"" + line + "\"}", {"--config", line}};
}

// The sliders of a case, and lumaglide's line for the same settings.
const char* const someSliders =
    R"({"minBrightness":10,"maxBrightness":240,"dynamicity":30,"sceneChangeThreshold":25,"curveEnd":70,)"
    R"("startAngle":1.6,"sourceMode":2,"curveStart":15,"endAngle":0.8})";
const char* const someSlidersLine = "10 240 30 25 70 80 2 15 40";

const std::vector<FormatCase> formatCases = {
    {"I420 full range, sliders, median", VIDEO_FORMAT_I420, 67, 45, true, someSliders, {"--config", someSlidersLine}},
    {"I420 limited range, defaults", VIDEO_FORMAT_I420, 64, 36, false, "{}", {}},
    {"I420 limited range, minimum given", VIDEO_FORMAT_I420, 64, 36, false, R"({"minBrightness":0})",
     {"--min-brightness", "0"}},
    lineCase("BGRA, settings line, max", VIDEO_FORMAT_BGRA, 61, 33, true, "Config(16, 235, 25, 30, 60, 80, 0, 20, 30)"),
    {"BGRX, defaults", VIDEO_FORMAT_BGRX, 48, 17, true, "{}", {}},
    {"RGBA, sliders, average", VIDEO_FORMAT_RGBA, 64, 48, true,
     R"({"dynamicity":50,"curveEnd":90,"startAngle":2.0,"endAngle":0.5})", {"--config", "0 255 50 20 90 100 1 0 25"}},
    {"RGBA limited range", VIDEO_FORMAT_RGBA, 40, 30, false, "{}", {}},
    lineCase("I422 full range, settings line", VIDEO_FORMAT_I422, 66, 40, true, "16 235 25 30 60 80 2 20 30"),
    {"I422 limited range, defaults", VIDEO_FORMAT_I422, 33, 20, false, "{}", {}},
    lineCase("I444 full range, settings line", VIDEO_FORMAT_I444, 35, 21, true, "10 240 30 25 70 80 0 15 40"),
    {"I444 limited range, defaults", VIDEO_FORMAT_I444, 32, 18, false, "{}", {}},
    lineCase("I010 full range, settings line", VIDEO_FORMAT_I010, 67, 45, true, "10 240 30 25 70 80 2 15 40"),
    {"I010 limited range, defaults", VIDEO_FORMAT_I010, 64, 36, false, "{}", {}},
    // Interleaved: against their planar twins.
    {"NV12 full range, sliders, median", VIDEO_FORMAT_NV12, 67, 45, true, someSliders, {"--config", someSlidersLine}},
    {"NV12 limited range, defaults", VIDEO_FORMAT_NV12, 64, 36, false, "{}", {}},
    lineCase("P010 full range, settings line", VIDEO_FORMAT_P010, 67, 45, true, "10 240 30 25 70 80 1 15 40"),
    {"P010 limited range, defaults", VIDEO_FORMAT_P010, 64, 36, false, "{}", {}},
    lineCase("YUY2 full range, settings line", VIDEO_FORMAT_YUY2, 64, 37, true, "16 235 25 30 60 80 2 20 30"),
    {"UYVY limited range, defaults", VIDEO_FORMAT_UYVY, 48, 30, false, "{}", {}},
    lineCase("YVYU full range, settings line", VIDEO_FORMAT_YVYU, 50, 31, true, "10 240 30 25 70 80 0 15 40"),
};

TEST(ObsHost, EveryFormatAsLumaglide) {
    std::printf("\n| format | case | size | frames | changed by the filter | equal to the reference | reference |\n"
                "|---|---|---|---|---|---|---|\n");
    for (const FormatCase& fc : formatCases) {
        SCOPED_TRACE(fc.name);
        Chain chain(fc.settings.c_str());
        ASSERT_TRUE(chain.ready());
        const std::vector<TestFrame> input = clip(fc.format, fc.width, fc.height, 12, 7, fc.fullRange);
        const std::vector<TestFrame> filtered = chain.sendAll(input);
        const video_format twin = planarTwin(fc.format);
        std::vector<TestFrame> twinInput;
        for (const TestFrame& f : input) twinInput.push_back(toPlanarTwin(f));
        ASSERT_TRUE(lumaglideReads(twin));
        const std::vector<TestFrame> twinExpected = reference(twinInput, fc.options);
        std::vector<TestFrame> expected;
        for (size_t i = 0; i < twinExpected.size(); ++i) expected.push_back(fromPlanarTwin(twinExpected[i], input[i]));
        expectLikeLumaglide(input, filtered, expected, fc.name);
        const Comparison c = compare(input, filtered, expected);
        const std::string by = std::string("lumaglide") +
                               (twin != fc.format ? std::string(" on its ") + shapeOf(twin).name + " twin" : "");
        std::printf("| %s | %s | %ux%u | %zu | %zu | %zu of %zu | %s |\n", shapeOf(fc.format).name, fc.name, fc.width,
                    fc.height, c.frames, c.changed, c.equal, input.size(), by.c_str());
    }
}

}  // namespace
}  // namespace lumaglide::test::obshost

namespace lumaglide::test::obshost {
namespace {

// ---- the panel

obs_property_t* property(obs_properties_t* props, const char* name) {
    obs_property_t* p = obs_properties_get(props, name);
    EXPECT_NE(p, nullptr) << name;
    return p;
}

// The panel shows the settings table: names from the locale file, the
// dialog's ranges (angles as slopes), the defaults, the source modes by
// name, and the settings line.
TEST(ObsHost, PanelShowsTheSettingsTable) {
    EXPECT_STREQ(obs_source_get_display_name("lumaglide_filter"), "Lumaglide");
    obs_properties_t* props = obs_get_source_properties("lumaglide_filter");
    obs_data_t* defaults = obs_get_source_defaults("lumaglide_filter");
    ASSERT_NE(props, nullptr);
    for (const SettingInfo& s : settingsTable) {
        SCOPED_TRACE(s.name);
        obs_property_t* p = property(props, s.name);
        if (!p) continue;
        EXPECT_STREQ(obs_property_description(p), s.label);
        EXPECT_NE(std::string(obs_property_long_description(p)).find(s.explanation), std::string::npos);
        switch (s.kind) {
            case SettingKind::Angle:
                ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_FLOAT);
                EXPECT_EQ(obs_property_float_min(p) * angleUnitsPerSlope, s.minimum);
                EXPECT_EQ(obs_property_float_max(p) * angleUnitsPerSlope, s.maximum);
                EXPECT_EQ(obs_data_get_double(defaults, s.name) * angleUnitsPerSlope, s.defaultValue);
                break;
            case SettingKind::Choice:
                ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_LIST);
                ASSERT_EQ(obs_property_list_item_count(p), static_cast<size_t>(s.maximum - s.minimum + 1));
                for (int32_t mode = s.minimum; mode <= s.maximum; ++mode) {
                    EXPECT_STREQ(obs_property_list_item_name(p, mode - s.minimum), sourceModeNames[mode]);
                    EXPECT_EQ(obs_property_list_item_int(p, mode - s.minimum), mode);
                }
                EXPECT_EQ(obs_data_get_int(defaults, s.name), s.defaultValue);
                break;
            case SettingKind::Level:
            case SettingKind::Percent:
                ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_INT);
                EXPECT_EQ(obs_property_int_type(p), OBS_NUMBER_SLIDER);
                EXPECT_EQ(obs_property_int_min(p), s.minimum);
                EXPECT_EQ(obs_property_int_max(p), s.maximum);
                EXPECT_EQ(obs_data_get_int(defaults, s.name), s.defaultValue);
                break;
        }
    }
    obs_property_t* line = property(props, "config");
    if (line) {
        EXPECT_EQ(obs_property_get_type(line), OBS_PROPERTY_TEXT);
        EXPECT_STREQ(obs_property_description(line), "Settings line");
    }
    obs_data_release(defaults);
    obs_properties_destroy(props);
}

// ---- the settings line

// The nine settings of a filter, as the panel's sliders hold them.
std::vector<int32_t> sliders(obs_source_t* filter) {
    obs_data_t* settings = obs_source_get_settings(filter);
    std::vector<int32_t> values;
    for (const SettingInfo& s : settingsTable)
        values.push_back(s.kind == SettingKind::Angle
                             ? static_cast<int32_t>(obs_data_get_double(settings, s.name) * angleUnitsPerSlope + 0.5)
                             : static_cast<int32_t>(obs_data_get_int(settings, s.name)));
    obs_data_release(settings);
    return values;
}

std::vector<int32_t> defaultValues() {
    std::vector<int32_t> values;
    for (const SettingInfo& s : settingsTable) values.push_back(s.defaultValue);
    return values;
}

size_t logLinesWith(const char* text) {
    size_t n = 0;
    for (const std::string& line : moduleLog()) n += line.find(text) != std::string::npos;
    return n;
}

struct LineCase {
    const char* name;
    const char* settings;  // the filter's settings when it is made
    std::vector<int32_t> sliders;
    const char* logged;    // what the module's log says of it, or null for nothing
};

const std::vector<LineCase> lineCases = {
    {"nine values", R"j({"config":"Config(16, 235, 25, 30, 60, 80, 0, 20, 30)"})j", {16, 235, 25, 30, 60, 80, 0, 20, 30},
     nullptr},
    {"seven values: the curve start and end angle become 0", R"({"config":"12 200 40 30 60 80 2"})",
     {12, 200, 40, 30, 60, 80, 2, 0, 0}, "warning"},
    {"too few values: refused", R"j({"config":"Config(1, 2)"})j", defaultValues(), "the settings are unchanged"},
    {"not a line: refused", R"({"config":"bright, please"})", defaultValues(), "the settings are unchanged"},
    {"a dynamicity of 0: the defaults", R"({"config":"9 99 0 30 60 80 2 0 50"})", defaultValues(), "warning"},
};

TEST(ObsHost, SettingsLineSetsTheSliders) {
    for (const LineCase& lc : lineCases) {
        SCOPED_TRACE(lc.name);
        clearModuleLog();
        Chain chain(lc.settings);
        ASSERT_TRUE(chain.ready());
        EXPECT_EQ(sliders(chain.filter()), lc.sliders);
        if (lc.logged)
            EXPECT_EQ(logLinesWith(lc.logged), 1u);
        else
            EXPECT_EQ(moduleLog().size(), 0u);
    }
}

// A line is taken once: sliders moved after it keep their values when the
// settings come again with the same line (as when a scene is opened again),
// and a line edited in the panel sets the sliders there and then.
TEST(ObsHost, SettingsLineIsTakenOnce) {
    Chain chain(R"({"config":"16 235 25 30 60 80 0 20 30"})");
    ASSERT_TRUE(chain.ready());
    obs_data_t* moved = obs_data_create_from_json(R"({"minBrightness":5})");
    obs_source_update(chain.filter(), moved);
    obs_data_release(moved);
    // libobs applies a video source's update at its next tick.
    TestFrame out;
    ASSERT_TRUE(chain.send(clip(VIDEO_FORMAT_I420, 16, 16, 1, 1)[0], out));
    EXPECT_EQ(sliders(chain.filter())[0], 5);

    obs_properties_t* props = obs_source_properties(chain.filter());
    obs_data_t* settings = obs_source_get_settings(chain.filter());
    obs_data_set_string(settings, "config", "20 200 25 30 60 80 0 20 30");
    EXPECT_TRUE(obs_property_modified(obs_properties_get(props, "config"), settings));
    EXPECT_FALSE(obs_property_modified(obs_properties_get(props, "config"), settings));
    obs_data_release(settings);
    obs_properties_destroy(props);
    EXPECT_EQ(sliders(chain.filter()), (std::vector<int32_t>{20, 200, 25, 30, 60, 80, 0, 20, 30}));
}

}  // namespace
}  // namespace lumaglide::test::obshost

namespace lumaglide::test::obshost {
namespace {

// ---- settings changed, and the source starting again, while frames flow

// The frames from `at` on, made by lumaglide as a stream of their own: what
// the filter must give once the smoothing starts again at frame `at`.
std::vector<TestFrame> restartedAt(const std::vector<TestFrame>& frames, size_t at,
                                   const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::vector<TestFrame> expected = reference(slice(frames, 0, at), before);
    const std::vector<TestFrame> tail = reference(slice(frames, at, frames.size()), after);
    expected.insert(expected.end(), tail.begin(), tail.end());
    return expected;
}

// The engine itself on planar 4:2:0 frames from the settings line `line`,
// with `dynamicity` stored from frame `at` on as a slider stores it, without
// starting the smoothing again. (lumaglide has no way to change a setting
// in the middle of a stream.)
std::vector<TestFrame> engineWithDynamicityFrom(const std::vector<TestFrame>& frames, const std::string& line,
                                                size_t at, int32_t dynamicity) {
    FilterInstance inst{};
    startInstance(inst);
    std::vector<std::string> warnings;
    std::string error;
    EXPECT_TRUE(applySettingsLine(inst, line, "test", warnings, error)) << error;
    std::vector<TestFrame> out;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i == at) inst.dynamicity = dynamicity;
        TestFrame f = frames[i];
        FrameView v{FormatYuv420, static_cast<int32_t>(f.width), static_cast<int32_t>(f.height), {}};
        for (int p = 0; p < 3; ++p) v.plane[p] = {f.plane[p].data(), f.rowBytes(p)};
        processFrame(inst, v, v);
        out.push_back(std::move(f));
    }
    return out;
}

constexpr size_t changeAt = 6;
const std::string lineBefore = "20 230 10 30 60 80 1 0 50";

// A restarting setting starts the smoothing again at the next frame; a
// dynamicity changes it as it goes; frames that turn to the limited range
// get its limits, which start the smoothing again too.
TEST(ObsHost, SettingsChangeAtTheNextFrame) {
    const std::vector<TestFrame> frames = clip(VIDEO_FORMAT_I420, 48, 32, 12, 12);
    struct Case {
        const char* name;
        const char* change;  // the filter's new settings, as JSON, or null for a change of range
        std::vector<TestFrame> expected;
    };
    std::vector<TestFrame> limitedTail = frames;
    for (size_t i = changeAt; i < limitedTail.size(); ++i) limitedTail[i].fullRange = false;
    const std::vector<Case> cases = {
        {"minimum brightness", R"({"minBrightness":45})",
         restartedAt(frames, changeAt, {"--config", lineBefore}, {"--config", "45 230 10 30 60 80 1 0 50"})},
        {"source mode", R"({"sourceMode":2})",
         restartedAt(frames, changeAt, {"--config", lineBefore}, {"--config", "20 230 10 30 60 80 2 0 50"})},
        {"dynamicity", R"({"dynamicity":70})", engineWithDynamicityFrom(frames, lineBefore, changeAt, 70)},
    };
    EXPECT_EQ(compare(frames, slice(cases[2].expected, 0, changeAt), reference(slice(frames, 0, changeAt),
                                                                                {"--config", lineBefore}))
                  .equal,
              changeAt)
        << "the engine's frames before the change are lumaglide's";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain(("{\"config\":\"" + lineBefore + "\"}").c_str());
        ASSERT_TRUE(chain.ready());
        std::vector<TestFrame> filtered = chain.sendAll(slice(frames, 0, changeAt));
        obs_data_t* change = obs_data_create_from_json(c.change);
        obs_source_update(chain.filter(), change);
        obs_data_release(change);
        const std::vector<TestFrame> tail = chain.sendAll(slice(frames, changeAt, frames.size()));
        filtered.insert(filtered.end(), tail.begin(), tail.end());
        expectLikeLumaglide(frames, filtered, c.expected, c.name);
    }
    {
        SCOPED_TRACE("the range");
        Chain chain("{}");
        ASSERT_TRUE(chain.ready());
        expectLikeLumaglide(limitedTail, chain.sendAll(limitedTail), restartedAt(limitedTail, changeAt, {}, {}),
                            "the range");
    }
}

// How the source in a case starts again before frame changeAt.
enum class Restart { MediaStarted, MediaRestart, TimestampsBack, LongGap, NewSize, ShortGap };

struct RestartCase {
    const char* name;
    Restart how;
    bool restarts;
};

const RestartCase restartCases[] = {
    {"the source signals media_started", Restart::MediaStarted, true},
    {"the source signals media_restart", Restart::MediaRestart, true},
    {"the timestamps go back", Restart::TimestampsBack, true},
    {"a gap of two seconds", Restart::LongGap, true},
    {"a new frame size", Restart::NewSize, true},
    {"a gap of half a second goes on", Restart::ShortGap, false},
};

TEST(ObsHost, SourceStartingAgainRestartsTheSmoothing) {
    for (const RestartCase& rc : restartCases) {
        SCOPED_TRACE(rc.name);
        std::vector<TestFrame> frames = clip(VIDEO_FORMAT_BGRA, 40, 24, 12, 12);
        for (size_t i = changeAt; i < frames.size(); ++i) {
            if (rc.how == Restart::TimestampsBack) frames[i].timestamp -= 100 * frameInterval;
            if (rc.how == Restart::LongGap) frames[i].timestamp += 2'000'000'000;
            if (rc.how == Restart::ShortGap) frames[i].timestamp += 500'000'000;
        }
        if (rc.how == Restart::NewSize) {
            const std::vector<TestFrame> taller = clip(VIDEO_FORMAT_BGRA, 40, 25, 12, 12);
            std::copy(taller.begin() + changeAt, taller.end(), frames.begin() + changeAt);
        }
        Chain chain("{}");
        ASSERT_TRUE(chain.ready());
        std::vector<TestFrame> filtered = chain.sendAll(slice(frames, 0, changeAt));
        if (rc.how == Restart::MediaStarted) obs_source_media_started(chain.source());
        if (rc.how == Restart::MediaRestart) obs_source_media_restart(chain.source());
        const std::vector<TestFrame> tail = chain.sendAll(slice(frames, changeAt, frames.size()));
        filtered.insert(filtered.end(), tail.begin(), tail.end());
        if (rc.how == Restart::NewSize) {
            // Two streams of their own sizes.
            expectLikeLumaglide(slice(frames, 0, changeAt), slice(filtered, 0, changeAt),
                                reference(slice(frames, 0, changeAt), {}), rc.name);
            expectLikeLumaglide(slice(frames, changeAt, frames.size()), slice(filtered, changeAt, filtered.size()),
                                reference(slice(frames, changeAt, frames.size()), {}), rc.name);
            continue;
        }
        expectLikeLumaglide(frames, filtered, rc.restarts ? restartedAt(frames, changeAt, {}, {}) : reference(frames, {}),
                            rc.name);
    }
}

// ---- a format the filter does not read

TEST(ObsHost, OtherFormatsPassUnchangedWithOneLogLine) {
    clearModuleLog();
    Chain chain("{}");
    ASSERT_TRUE(chain.ready());
    const std::vector<TestFrame> frames = clip(VIDEO_FORMAT_BGR3, 30, 20, 4, 4);
    const std::vector<TestFrame> filtered = chain.sendAll(frames);
    ASSERT_EQ(filtered.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(filtered[i].plane[0], frames[i].plane[0]) << "frame " << i;
    EXPECT_EQ(logLinesWith("BGR3"), 1u);
    EXPECT_EQ(logLinesWith("pass through unchanged"), 1u);
}

}  // namespace
}  // namespace lumaglide::test::obshost
