// The lumaglide element in a harness, loaded from the plug-in's file, on the
// test clips: every format's frames against the command line's on the same
// frames, the properties and the settings line against its options, a
// change between two frames, the stream's events and new caps against a
// fresh run, what passes through, the settings' messages and sizes the
// engine cannot count.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gst/base/gstbasetransform.h>

#include "engine/correction.h"
#include "engine/settings.h"
#include "gstreamer/relaid.h"
#include "gstreamer/support.h"
#include "support/instances.h"

namespace lumaglide::test::gst {
namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

// An alpha channel of a pattern in the byte each pixel does not colour.
Packed withAlpha(GstVideoFormat format, Packed frame, int salt) {
    for (size_t i = static_cast<size_t>(keptByte(format)); i < frame.size(); i += 4)
        frame[i] = static_cast<char>(i * 7 + salt);
    return frame;
}

bool hasAlpha(GstVideoFormat format) { return GST_VIDEO_FORMAT_INFO_HAS_ALPHA(gst_video_format_get_info(format)); }

std::string sizeOf(const Video& v) { return std::to_string(v.width) + "x" + std::to_string(v.height); }

// The clip's frames in `format`: the 4:2:0 ones or the raw XRGB ones with
// the same samples laid out as `format` lays them.
Video clipFrames(GstVideoFormat format, const std::string& clip) {
    const Video yuv = readY4m(clipPath(clip + ".y4m"));
    if (!isPackedRgb(format)) return relaid(GST_VIDEO_FORMAT_I420, format, yuv);
    Video v = readRaw(clipPath(clip + ".bgr0"), yuv.width, yuv.height, static_cast<size_t>(yuv.width) * yuv.height * 4);
    for (size_t i = 0; i < v.frames.size(); ++i) {
        v.frames[i] = fromBgrx(format, v.frames[i]);
        if (hasAlpha(format)) v.frames[i] = withAlpha(format, v.frames[i], static_cast<int>(i));
    }
    return v;
}

// What lumaglide makes of the same frames with `args`, laid out as `format`
// lays them: raw XRGB for the packed RGB formats, the YUV4MPEG2 path (as
// I420) for the 4:2:0 ones, grey with neutral chroma.
Video cliFrames(GstVideoFormat format, const Video& in, std::vector<std::string> args) {
    if (isPackedRgb(format)) {
        Video bgrx{in.width, in.height, {}};
        for (const Packed& f : in.frames) bgrx.frames.push_back(asBgrx(format, f));
        writeRaw(scratch("in.raw"), bgrx);
        args.insert(args.begin(), {"--raw-xrgb", sizeOf(in)});
        const std::string out = runCli(args, scratch("in.raw"));
        Video v{in.width, in.height, {}};
        const size_t frameBytes = static_cast<size_t>(in.width) * in.height * 4;
        for (size_t at = 0; at + frameBytes <= out.size(); at += frameBytes)
            v.frames.push_back(fromBgrx(format, out.substr(at, frameBytes)));
        return v;
    }
    writeY4m(scratch("in.y4m"), relaid(format, GST_VIDEO_FORMAT_I420, in));
    writeRaw(scratch("out.y4m"), Video{0, 0, {runCli(args, scratch("in.y4m"))}});
    return relaid(GST_VIDEO_FORMAT_I420, format, readY4m(scratch("out.y4m")));
}

// The command line's --range for the caps that GStreamer makes of `info`.
std::string rangeOf(const GstVideoInfo& info) {
    return GST_VIDEO_INFO_COLORIMETRY(&info).range == GST_VIDEO_COLOR_RANGE_16_235 ? "limited" : "full";
}

void expectSameFrames(const std::vector<Packed>& got, const std::vector<Packed>& expected, const Video& input) {
    EXPECT_EQ(difference(got, expected), "");
    EXPECT_TRUE(got != input.frames) << "nothing is corrected";
}

class LumaglideElement : public testing::Test {
protected:
    static void SetUpTestSuite() { startGstreamer(); }
};

// Each format on the even and the odd clip: the element's frames, in
// GStreamer's layout with its padded rows, equal the command line's on the
// same samples (NV12 and the others re-laid from and to I420, the packed
// RGB ones from and to BGRx), nothing written outside the rows
// (Element::push checks it).
TEST_F(LumaglideElement, EveryFormatGivesTheCommandLinesFrames) {
    const GstVideoFormat formats[] = {
        GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_YV12, GST_VIDEO_FORMAT_NV12, GST_VIDEO_FORMAT_NV21,
        GST_VIDEO_FORMAT_GRAY8, GST_VIDEO_FORMAT_BGRx, GST_VIDEO_FORMAT_BGRA, GST_VIDEO_FORMAT_RGBx,
        GST_VIDEO_FORMAT_RGBA,  GST_VIDEO_FORMAT_xRGB, GST_VIDEO_FORMAT_ARGB, GST_VIDEO_FORMAT_xBGR,
        GST_VIDEO_FORMAT_ABGR};
    for (const GstVideoFormat format : formats) {
        for (const char* clip : {"even", "odd"}) {
            SCOPED_TRACE(std::string(gst_video_format_to_string(format)) + " on the " + clip + " clip");
            const Video in = clipFrames(format, clip);
            const GstVideoInfo info = videoInfo(format, in.width, in.height);
            Element element;
            element.setCaps(info);
            const std::vector<Packed> out = element.run(info, in.frames);
            expectSameFrames(out, cliFrames(format, in, {"--range", rangeOf(info)}).frames, in);
        }
    }
}

// What lumaglide makes of planar frames given as YUV4MPEG2 of `colour`.
std::vector<Packed> cliPlanarFrames(const Video& in, const char* colour, std::vector<std::string> args) {
    writeY4m(scratch("in.y4m"), in, colour);
    writeRaw(scratch("out.y4m"), Video{0, 0, {runCli(args, scratch("in.y4m"))}});
    return readY4m(scratch("out.y4m")).frames;
}

// The formats beyond 8-bit 4:2:0, on the clips as ffmpeg converts them to
// planar frames (laid out again for the packed 4:2:2 ones and P010): the
// element's frames equal the command line's on the planar frames, as
// YUV4MPEG2 of their subsampling and depth, laid out the same way.
TEST_F(LumaglideElement, FullerChromaAndDeeperFormatsGiveTheCommandLinesFrames) {
    struct Case {
        GstVideoFormat format;
        const char* ffmpegFormat;
        GstVideoFormat planar;  // ffmpeg's frames, as the command line reads them
        const char* colour;     // their YUV4MPEG2 C tag
    };
    const Case cases[] = {
        {GST_VIDEO_FORMAT_Y42B, "yuv422p", GST_VIDEO_FORMAT_Y42B, "422"},
        {GST_VIDEO_FORMAT_YUY2, "yuv422p", GST_VIDEO_FORMAT_Y42B, "422"},
        {GST_VIDEO_FORMAT_UYVY, "yuv422p", GST_VIDEO_FORMAT_Y42B, "422"},
        {GST_VIDEO_FORMAT_YVYU, "yuv422p", GST_VIDEO_FORMAT_Y42B, "422"},
        {GST_VIDEO_FORMAT_Y444, "yuv444p", GST_VIDEO_FORMAT_Y444, "444"},
        {GST_VIDEO_FORMAT_I420_10LE, "yuv420p10le", GST_VIDEO_FORMAT_I420_10LE, "420p10"},
        {GST_VIDEO_FORMAT_P010_10LE, "yuv420p10le", GST_VIDEO_FORMAT_I420_10LE, "420p10"},
        {GST_VIDEO_FORMAT_I420_12LE, "yuv420p12le", GST_VIDEO_FORMAT_I420_12LE, "420p12"},
        {GST_VIDEO_FORMAT_I422_10LE, "yuv422p10le", GST_VIDEO_FORMAT_I422_10LE, "422p10"},
        {GST_VIDEO_FORMAT_Y444_10LE, "yuv444p10le", GST_VIDEO_FORMAT_Y444_10LE, "444p10"},
    };
    const struct {
        Properties properties;
        std::vector<std::string> options;
    } settings[] = {
        {{{"range", "full"}}, {"--range", "full"}},
        {{{"config", "16 235 25 30 60 80 2 20 30"}}, {"--config", "16,235,25,30,60,80,2,20,30"}},
        {{{"range", "limited"}, {"max-brightness", "200"}}, {"--range", "limited", "--max-brightness", "200"}},
    };
    for (const Case& c : cases) {
        for (const char* clip : {"even", "odd"}) {
            const Video yuv = readY4m(clipPath(std::string(clip) + ".y4m"));
            const Video planar = ffmpegFrames(clipPath(std::string(clip) + ".y4m"), c.ffmpegFormat,
                                              videoInfo(c.planar, yuv.width, yuv.height));
            ASSERT_EQ(planar.frames.size(), yuv.frames.size());
            const bool sameLayout = c.format == c.planar;
            const Video in = sameLayout ? planar : relaid(c.planar, c.format, planar);
            const GstVideoInfo info = videoInfo(c.format, yuv.width, yuv.height);
            for (const auto& with : settings) {
                SCOPED_TRACE(std::string(gst_video_format_to_string(c.format)) + " on the " + clip + " clip, " +
                             with.options[1]);
                Element element(with.properties);
                element.setCaps(info);
                const std::vector<Packed> out = element.run(info, in.frames);
                const Video cli{yuv.width, yuv.height, cliPlanarFrames(planar, c.colour, with.options)};
                expectSameFrames(out, sameLayout ? cli.frames : relaid(c.planar, c.format, cli).frames, in);
            }
        }
    }
}

// The properties and the settings line against the command line's options
// on the same frames.
TEST_F(LumaglideElement, PropertiesGiveTheCommandLinesResult) {
    struct Case {
        const char* what;
        GstVideoFormat format;
        Properties properties;
        std::vector<std::string> options;
        GstVideoColorRange capsRange;  // GST_VIDEO_COLOR_RANGE_UNKNOWN: GStreamer's default for the format
    };
    const auto unknown = GST_VIDEO_COLOR_RANGE_UNKNOWN;
    const Case cases[] = {
        {"each setting", GST_VIDEO_FORMAT_I420,
         {{"min-brightness", "12"}, {"max-brightness", "230"}, {"dynamicity", "40"}, {"scene-change-threshold", "30"},
          {"curve-end", "60"}, {"start-angle", "80"}, {"source-mode", "median"}, {"curve-start", "20"},
          {"end-angle", "30"}},
         {"--min-brightness", "12", "--max-brightness", "230", "--dynamicity", "40", "--scene-change-threshold", "30",
          "--curve-end", "60", "--start-angle", "80", "--source-mode", "2", "--curve-start", "20", "--end-angle", "30"},
         unknown},
        {"a settings line", GST_VIDEO_FORMAT_I420, {{"config", "16 235 25 30 60 80 0 20 30"}},
         {"--config", "16 235 25 30 60 80 0 20 30"}, unknown},
        {"a saved settings line, XRGB", GST_VIDEO_FORMAT_BGRx, {{"config", "Config(20, 200, 30, 40, 50, 60, 2, 10, 40)"}},
         {"--config", "Config(20, 200, 30, 40, 50, 60, 2, 10, 40)"}, unknown},
        {"seven values, then a setting", GST_VIDEO_FORMAT_I420,
         {{"config", "16 235 25 30 60 80 0"}, {"curve-start", "10"}},
         {"--config", "16 235 25 30 60 80 0", "--curve-start", "10"}, unknown},
        {"source mode max", GST_VIDEO_FORMAT_RGBx, {{"source-mode", "max"}}, {"--source-mode", "0"}, unknown},
        // The caps of the 4:2:0 clip say the limited range, as its header does.
        {"the limited range from the caps, one limit given", GST_VIDEO_FORMAT_I420, {{"min-brightness", "5"}},
         {"--min-brightness", "5"}, GST_VIDEO_COLOR_RANGE_16_235},
        {"the full range from the caps", GST_VIDEO_FORMAT_I420, {}, {"--range", "full"}, GST_VIDEO_COLOR_RANGE_0_255},
        {"range full over the caps", GST_VIDEO_FORMAT_I420, {{"range", "full"}}, {"--range", "full"},
         GST_VIDEO_COLOR_RANGE_16_235},
        {"range limited on XRGB", GST_VIDEO_FORMAT_BGRx, {{"range", "limited"}}, {"--range", "limited"}, unknown},
        {"range limited under a settings line", GST_VIDEO_FORMAT_BGRx,
         {{"range", "limited"}, {"config", "3 250 25 30 60 80 0 20 30"}},
         {"--range", "limited", "--config", "3 250 25 30 60 80 0 20 30"}, unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Video in = clipFrames(c.format, "even");
        GstVideoInfo info = videoInfo(c.format, in.width, in.height);
        if (c.capsRange != unknown) GST_VIDEO_INFO_COLORIMETRY(&info).range = c.capsRange;
        // The command line's rule for the range that the caps give.
        std::vector<std::string> options = c.options;
        if (std::find(options.begin(), options.end(), "--range") == options.end())
            options.insert(options.begin(), {"--range", rangeOf(info)});
        Element element(c.properties);
        element.setCaps(info);
        expectSameFrames(element.run(info, in.frames), cliFrames(c.format, in, options).frames, in);
    }
}

// The engine's view of a packed 4:2:0 frame.
FrameView packedView(Packed& frame, int32_t width, int32_t height) {
    auto* data = reinterpret_cast<uint8_t*>(&frame[0]);
    const int32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    return {FormatYuv420, width, height,
            {{data, width}, {data + width * height, cw}, {data + width * height + cw * ch, cw}}};
}

// A scene whose levels drift: the clip's last frame of the fade, its luma
// one level up in each frame after the first, so that the smoothing shows.
Video driftingFrames(const Video& clip, int count) {
    Video v{clip.width, clip.height, {}};
    const size_t luma = static_cast<size_t>(clip.width) * clip.height;
    for (int i = 0; i < count; ++i) {
        Packed f = clip.frames[6];
        for (size_t at = 0; at < luma; ++at) f[at] = static_cast<char>(std::min(255, static_cast<uint8_t>(f[at]) + i));
        v.frames.push_back(f);
    }
    return v;
}

// What happens between frames k - 1 and k: the next frame either shows its own
// mapping at once, as a fresh run from that frame does, or goes on from the
// smoothed state.
TEST_F(LumaglideElement, StreamEventsAndChangesRestartTheSmoothingWhereTheyShould) {
    constexpr size_t k = 4;
    const GstVideoFormat format = GST_VIDEO_FORMAT_I420;
    const Video in = driftingFrames(readY4m(clipPath("even.y4m")), 8);
    const GstVideoInfo info = videoInfo(format, in.width, in.height);
    const std::vector<Packed> after(in.frames.begin() + k, in.frames.end());
    const Properties settings = {{"range", "full"}, {"scene-change-threshold", "100"}};

    auto segmentAt = [](GstClockTime start) {
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        segment.start = segment.time = start;
        return gst_event_new_segment(&segment);
    };
    const char* const defaults = "0 255 10 100 26 50 1 0 50";
    struct Case {
        const char* what;
        std::function<void(Element&)> between;
        bool discont;   // frame k says it follows a discontinuity
        bool restarts;
        Properties changed;     // the properties a fresh run from frame k is given
        const char* settings;   // the settings of the frames from k on
    };
    const Case cases[] = {
        {"nothing", [](Element&) {}, false, false, {}, defaults},
        {"a flushing seek",
         [&](Element& e) {
             gst_harness_push_event(e.harness(), gst_event_new_flush_start());
             gst_harness_push_event(e.harness(), gst_event_new_flush_stop(TRUE));
             gst_harness_push_event(e.harness(), segmentAt(0));
         },
         false, true, {}, defaults},
        {"a discontinuity", [](Element&) {}, true, true, {}, defaults},
        {"a gap", [](Element& e) { gst_harness_push_event(e.harness(), gst_event_new_gap(0, GST_SECOND)); }, false,
         true, {}, defaults},
        {"a new segment", [&](Element& e) { gst_harness_push_event(e.harness(), segmentAt(GST_SECOND)); }, false, true,
         {}, defaults},
        {"the element stopped and started again",
         [&](Element& e) {
             ASSERT_EQ(gst_element_set_state(e.element(), GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
             ASSERT_EQ(gst_element_set_state(e.element(), GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
             gst_harness_push_event(e.harness(), gst_event_new_stream_start("again"));
             e.setCaps(info);
         },
         false, true, {}, defaults},
        {"the same segment again", [&](Element& e) { gst_harness_push_event(e.harness(), segmentAt(0)); }, false,
         false, {}, defaults},
        {"minimum brightness", [](Element& e) { e.set("min-brightness", "30"); }, false, true,
         {{"min-brightness", "30"}}, "30 255 10 100 26 50 1 0 50"},
        {"the limited range", [](Element& e) { e.set("range", "limited"); }, false, true, {{"range", "limited"}},
         "16 235 10 100 26 50 1 0 50"},
        {"a settings line", [](Element& e) { e.set("config", "16 235 25 100 60 80 0 20 30"); }, false, true,
         {{"config", "16 235 25 100 60 80 0 20 30"}}, "16 235 25 100 60 80 0 20 30"},
        {"dynamicity", [](Element& e) { e.set("dynamicity", "50"); }, false, false, {{"dynamicity", "50"}},
         "0 255 50 100 26 50 1 0 50"},
        {"scene change threshold", [](Element& e) { e.set("scene-change-threshold", "60"); }, false, false,
         {{"scene-change-threshold", "60"}}, "0 255 10 60 26 50 1 0 50"},
        {"minimum brightness to its value", [](Element& e) { e.set("min-brightness", "0"); }, false, false, {},
         defaults},
        {"a settings line of the current settings",
         [](Element& e) { e.set("config", "Config(0, 255, 10, 100, 26, 50, 1, 0, 50)"); }, false, false, {}, defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Element element(settings);
        element.setCaps(info);
        for (size_t i = 0; i < k; ++i) element.push(info, in.frames[i]);
        c.between(element);
        std::vector<Packed> out = {element.push(info, after[0], c.discont)};
        for (size_t i = 1; i < after.size(); ++i) out.push_back(element.push(info, after[i]));

        // A fresh run from frame k with the settings after.
        Properties now = settings;
        now.insert(now.end(), c.changed.begin(), c.changed.end());
        Element fresh(now);
        fresh.setCaps(info);
        const std::vector<Packed> restarted = fresh.run(info, after);

        // The engine going on from the frames before with the settings
        // after, its curve rebuilt, the smoothing kept.
        auto setTo = [](FilterInstance& record, const char* line) {
            std::vector<int32_t> values;
            std::string error;
            ASSERT_TRUE(parseSettingsLine(line, values, error)) << error;
            for (int i = 0; i < settingCount; ++i) record.*settingsTable[i].member = values[i];
            rebuildTargetCurve(record);
        };
        FilterInstance carried = readyInstance();
        setTo(carried, defaults);
        for (size_t i = 0; i < k; ++i) {
            Packed f = in.frames[i];
            processFrame(carried, packedView(f, in.width, in.height), packedView(f, in.width, in.height));
        }
        setTo(carried, c.settings);
        std::vector<Packed> goneOn;
        for (Packed f : after) {
            processFrame(carried, packedView(f, in.width, in.height), packedView(f, in.width, in.height));
            goneOn.push_back(f);
        }
        ASSERT_TRUE(goneOn[0] != restarted[0]) << "the frames do not show the smoothing";
        EXPECT_EQ(difference(out, c.restarts ? restarted : goneOn), "");
    }
}

// New caps mid-stream: the frames after them equal a fresh run on those
// frames, whether the size changes or only the layout (the same picture as
// YV12, which would otherwise go on smoothing).
TEST_F(LumaglideElement, NewCapsStartAfresh) {
    const Properties settings = {{"scene-change-threshold", "100"}};
    const Video drifting = driftingFrames(readY4m(clipPath("even.y4m")), 8);
    struct Case {
        const char* what;
        GstVideoFormat format;
        Video frames;  // those after the new caps
    };
    const Case cases[] = {
        {"another size", GST_VIDEO_FORMAT_I420, readY4m(clipPath("odd.y4m"))},
        {"packed RGB", GST_VIDEO_FORMAT_BGRx, clipFrames(GST_VIDEO_FORMAT_BGRx, "even")},
        {"the same picture as YV12", GST_VIDEO_FORMAT_YV12, relaid(GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_YV12, drifting)},
    };
    const GstVideoInfo first = videoInfo(GST_VIDEO_FORMAT_I420, drifting.width, drifting.height);
    const std::vector<Packed> before(drifting.frames.begin(), drifting.frames.begin() + 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GstVideoInfo next = videoInfo(c.format, c.frames.width, c.frames.height);
        const std::vector<Packed> after(c.frames.frames.begin() + 4, c.frames.frames.end());
        Element element(settings);
        element.setCaps(first);
        element.run(first, before);
        element.setCaps(next);
        const std::vector<Packed> out = element.run(next, after);

        Element fresh(settings);
        fresh.setCaps(next);
        EXPECT_EQ(difference(out, fresh.run(next, after)), "");
    }
}

// The buffer's timestamps, offsets, flags and metadata pass through; a
// buffer that others still hold is corrected in a copy and left as it was.
TEST_F(LumaglideElement, TimestampsAndMetadataPassThrough) {
    const Video in = clipFrames(GST_VIDEO_FORMAT_I420, "even");
    const GstVideoInfo info = videoInfo(GST_VIDEO_FORMAT_I420, in.width, in.height);
    GstCaps* reference = gst_caps_new_empty_simple("timestamp/x-test");
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "a buffer held elsewhere too" : "a writable buffer");
        Element element;
        element.setCaps(info);
        Element plain;
        plain.setCaps(info);
        for (size_t i = 0; i < in.frames.size(); ++i) {
            GstBuffer* buffer = bufferOf(info, in.frames[i]);
            GST_BUFFER_PTS(buffer) = i * 100 * GST_MSECOND + GST_SECOND;
            GST_BUFFER_DTS(buffer) = i * 100 * GST_MSECOND + GST_SECOND / 2;
            GST_BUFFER_DURATION(buffer) = 100 * GST_MSECOND;
            GST_BUFFER_OFFSET(buffer) = i;
            GST_BUFFER_OFFSET_END(buffer) = i + 1;
            if (i % 2) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
            gst_buffer_add_reference_timestamp_meta(buffer, reference, 1000 + i, GST_CLOCK_TIME_NONE);
            gst_buffer_add_video_region_of_interest_meta(buffer, "face", 1, 2, 30, 20);
            if (shared) gst_buffer_ref(buffer);
            ASSERT_EQ(gst_harness_push(element.harness(), buffer), GST_FLOW_OK);
            GstBuffer* out = gst_harness_pull(element.harness());
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out != buffer, shared);
            EXPECT_EQ(GST_BUFFER_PTS(out), i * 100 * GST_MSECOND + GST_SECOND);
            EXPECT_EQ(GST_BUFFER_DTS(out), i * 100 * GST_MSECOND + GST_SECOND / 2);
            EXPECT_EQ(GST_BUFFER_DURATION(out), 100 * GST_MSECOND);
            EXPECT_EQ(GST_BUFFER_OFFSET(out), i);
            EXPECT_EQ(GST_BUFFER_OFFSET_END(out), i + 1);
            EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(out, GST_BUFFER_FLAG_DELTA_UNIT), i % 2 == 1);
            GstReferenceTimestampMeta* stamp = gst_buffer_get_reference_timestamp_meta(out, reference);
            ASSERT_NE(stamp, nullptr);
            EXPECT_EQ(stamp->timestamp, 1000 + i);
            auto* region = reinterpret_cast<GstVideoRegionOfInterestMeta*>(
                gst_buffer_get_meta(out, GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE));
            ASSERT_NE(region, nullptr);
            EXPECT_EQ(g_quark_to_string(region->roi_type), std::string("face"));
            EXPECT_EQ(region->x, 1u);
            EXPECT_EQ(region->h, 20u);
            EXPECT_EQ(difference({packedOf(info, out)}, {plain.push(info, in.frames[i])}), "") << "frame " << i;
            if (shared) {
                EXPECT_EQ(difference({packedOf(info, buffer)}, {in.frames[i]}), "") << "frame " << i << " changed";
                gst_buffer_unref(buffer);
            }
            gst_buffer_unref(out);
        }
    }
    gst_caps_unref(reference);
}

// A settings line takes effect as --config does, with its warnings on the
// bus, control characters escaped; one that is refused changes nothing.
// What is said before the element has a bus is said when its stream starts.
TEST_F(LumaglideElement, SettingsLinesAndTheirMessages) {
    const char* const before = "3 250 11 21 27 51 2 1 51";
    const char* const unchanged = "Config(3, 250, 11, 21, 27, 51, 2, 1, 51)";
    struct Case {
        const char* line;
        const char* saved;
        const char* message;  // the one warning, or null
    };
    const Case cases[] = {
        {"Config(16, 235, 20, 30, 40, 60, 2, 5, 70)", "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)", nullptr},
        {"VirtualDub.video.filters.instance[0].Config(16, 235, 20, 30, 40, 60, 0, 5, 70);",
         "Config(16, 235, 20, 30, 40, 60, 0, 5, 70)", nullptr},
        {"16 235 20 30 40 60 2", "Config(16, 235, 20, 30, 40, 60, 2, 0, 0)",
         "config gives 7 values: curveStart and endAngle are set to 0, as the host's script function does"},
        {"16 235 20 300 40 60 2 5 70", "Config(16, 235, 20, 300, 40, 60, 2, 5, 70)",
         "config sets sceneChangeThreshold 300, outside the dialog's range 1 to 100 (per cent of change that makes a "
         "scene change); it is passed to the module as given"},
        {"16 235", unchanged,
         "config takes seven to nine values (minBrightness to endAngle), not 2; the settings are unchanged"},
        {"16,235,abc", unchanged,
         "cannot parse the settings \"16,235,abc\": \"abc\" is not an integer; the settings are unchanged"},
        {"16 235 \x1b[2J", unchanged,
         "cannot parse the settings \"16 235 \\x1b[2J\": \"\\x1b[2J\" is not an integer; the settings are "
         "unchanged"},
        {"", unchanged, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Element element(Properties{{"config", before}});
        EXPECT_EQ(element.warnings(), std::vector<std::string>());
        element.set("config", c.line);
        gchar* saved = nullptr;
        g_object_get(element.element(), "config", &saved, nullptr);
        EXPECT_EQ(std::string(saved), c.saved);
        g_free(saved);
        const std::vector<std::string> warnings = element.warnings();
        EXPECT_EQ(warnings, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>());
    }

    {
        SCOPED_TRACE("a megabyte of a line: one short line of its start and end");
        Element element;
        element.set("config", "16 235 " + std::string(1 << 20, '7') + " x");
        const std::vector<std::string> warnings = element.warnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("cannot parse the settings \"16 235 777", 0), 0u) << warnings[0].substr(0, 80);
        EXPECT_LE(warnings[0].size(), 300u);
        EXPECT_NE(warnings[0].find("7 ... 7"), std::string::npos);
    }

    // Given before the element joins anything: said when it starts.
    startGstreamer();
    GstElement* alone = gst_element_factory_make("lumaglide", nullptr);
    gst_object_ref_sink(alone);
    gst_util_set_object_arg(G_OBJECT(alone), "config", "16 235");
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(alone, bus);
    EXPECT_EQ(gst_bus_pop(bus), nullptr);
    ASSERT_EQ(gst_element_set_state(alone, GST_STATE_PAUSED), GST_STATE_CHANGE_SUCCESS);
    GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
    ASSERT_NE(m, nullptr);
    GError* error = nullptr;
    gst_message_parse_warning(m, &error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "config takes seven to nine values (minBrightness to endAngle), not 2; the settings are unchanged");
    g_error_free(error);
    gst_message_unref(m);
    gst_element_set_state(alone, GST_STATE_NULL);
    gst_element_set_bus(alone, nullptr);
    gst_object_unref(bus);
    gst_object_unref(alone);
}

// Sizes whose rows or pixels the engine cannot count are refused at the caps,
// with an error that names the size; the largest it counts are taken.
TEST_F(LumaglideElement, CapsOfSizesTheEngineCannotCountAreRefused) {
    struct Case {
        GstVideoFormat format;
        int32_t width, height;
        bool accepted;
    };
    const Case cases[] = {
        {GST_VIDEO_FORMAT_BGRx, 536870911, 1, true},   // rows of 2^31 - 4 bytes
        {GST_VIDEO_FORMAT_BGRx, 536870912, 1, false},  // rows of 2^31 bytes
        {GST_VIDEO_FORMAT_GRAY8, 46340, 46340, true},   // 2147395600 pixels
        {GST_VIDEO_FORMAT_GRAY8, 46341, 46341, false},  // 2147488281 pixels
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(std::string(gst_video_format_to_string(c.format)) + " " + size);
        Element element;
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, gst_video_format_to_string(c.format),
                                            "width", G_TYPE_INT, c.width, "height", G_TYPE_INT, c.height, "framerate",
                                            GST_TYPE_FRACTION, 10, 1, nullptr);
        gst_harness_push_event(element.harness(), gst_event_new_stream_start("sizes"));
        gst_harness_push_event(element.harness(), gst_event_new_caps(caps));
        EXPECT_EQ(gst_pad_has_current_caps(GST_BASE_TRANSFORM_SRC_PAD(element.element())) == TRUE, c.accepted);
        GstMessage* m = gst_bus_pop_filtered(element.bus(), GST_MESSAGE_ERROR);
        EXPECT_EQ(m == nullptr, c.accepted);
        if (m) {
            GError* error = nullptr;
            gst_message_parse_error(m, &error, nullptr);
            EXPECT_EQ(std::string(error->message), "a frame of " + size + " pixels is too large");
            g_error_free(error);
            gst_message_unref(m);
        }
    }
}

}  // namespace
}  // namespace lumaglide::test::gst
