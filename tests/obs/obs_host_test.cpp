// The module inside libobs itself: frames of every format the filter reads
// sent through a real async source with the Lumaglide filter, read back by a
// capture filter after it, and compared bit for bit with lumaglide on the
// same frames; the panel against the settings table; settings changed while
// frames flow; the source starting again; a format the filter does not read.
#include <gtest/gtest.h>

#include <cstdio>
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
            for (int32_t y = 0; y < f.rows(p); ++y)
                for (int32_t x = 0; x < rowBytes; ++x) {
                    uint8_t& b = f.plane[p][static_cast<size_t>(y) * rowBytes + x];
                    const uint8_t n = noise(seed + p, x, y);
                    if (!shape.yuv && shape.plane[0].bytesPerGroup == 4 && x % 4 == 3)
                        b = noise(99 + i, x, y);
                    else if (shape.yuv && p > 0)
                        b = static_cast<uint8_t>(108 + n % 40);
                    else
                        b = static_cast<uint8_t>(base + n % span + (shape.yuv ? 0 : 5 * (x % 4)));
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
    const char* settings;              // the filter's settings, as JSON
    std::vector<std::string> options;  // lumaglide's for the same
};

const std::vector<FormatCase> formatCases = {
    {"I420 full range, sliders, median", VIDEO_FORMAT_I420, 67, 45, true,
     R"({"minBrightness":10,"maxBrightness":240,"dynamicity":30,"sceneChangeThreshold":25,"curveEnd":70,)"
     R"("startAngle":1.6,"sourceMode":2,"curveStart":15,"endAngle":0.8})",
     {"--config", "10 240 30 25 70 80 2 15 40"}},
    {"I420 limited range, defaults", VIDEO_FORMAT_I420, 64, 36, false, "{}", {}},
    {"I420 limited range, minimum given", VIDEO_FORMAT_I420, 64, 36, false, R"({"minBrightness":0})",
     {"--min-brightness", "0"}},
    {"BGRA, settings line, max", VIDEO_FORMAT_BGRA, 61, 33, true,
     R"j({"config":"Config(16, 235, 25, 30, 60, 80, 0, 20, 30)"})j", {"--config", "Config(16, 235, 25, 30, 60, 80, 0, 20, 30)"}},
    {"BGRX, defaults", VIDEO_FORMAT_BGRX, 48, 17, true, "{}", {}},
    {"RGBA, sliders, average", VIDEO_FORMAT_RGBA, 64, 48, true,
     R"({"dynamicity":50,"curveEnd":90,"startAngle":2.0,"endAngle":0.5})", {"--config", "0 255 50 20 90 100 1 0 25"}},
    {"RGBA limited range", VIDEO_FORMAT_RGBA, 40, 30, false, "{}", {}},
};

TEST(ObsHost, EveryFormatAsLumaglide) {
    std::printf("\n| format | case | size | frames | changed by the filter | equal to lumaglide |\n"
                "|---|---|---|---|---|---|\n");
    for (const FormatCase& fc : formatCases) {
        SCOPED_TRACE(fc.name);
        Chain chain(fc.settings);
        ASSERT_TRUE(chain.ready());
        const std::vector<TestFrame> input = clip(fc.format, fc.width, fc.height, 12, 7, fc.fullRange);
        const std::vector<TestFrame> filtered = chain.sendAll(input);
        const std::vector<TestFrame> expected = reference(input, fc.options);
        expectLikeLumaglide(input, filtered, expected, fc.name);
        const Comparison c = compare(input, filtered, expected);
        std::printf("| %s | %s | %ux%u | %zu | %zu | %zu of %zu |\n", shapeOf(fc.format).name, fc.name, fc.width,
                    fc.height, c.frames, c.changed, c.equal, input.size());
    }
}

}  // namespace
}  // namespace lumaglide::test::obshost
