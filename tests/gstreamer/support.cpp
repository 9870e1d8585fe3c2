// What the element's tests share (tests/gstreamer/support.h).
#include "gstreamer/support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/formats.h"
#include "gstreamer/plugin_alone.h"
#include "support/process.h"

#if !defined(LUMAGLIDE_GST_PLUGIN) || !defined(LUMAGLIDE_CLI) || !defined(LUMAGLIDE_FFMPEG) || \
    !defined(LUMAGLIDE_CLIPS_DIR) || !defined(LUMAGLIDE_TEST_DIR)
#error "LUMAGLIDE_GST_PLUGIN, LUMAGLIDE_CLI, LUMAGLIDE_FFMPEG, LUMAGLIDE_CLIPS_DIR and LUMAGLIDE_TEST_DIR must be given"
#endif

namespace lumaglide::test::gst {
namespace fs = std::filesystem;

namespace {

// Runs frames through the lumaglide element and gets the frames to compare them with from files,
// ffmpeg or the command line. Frames travel as `Packed` strings without row padding; `bufferOf`
// and `packedOf` turn them into GStreamer buffers and back. An `Element` starts GStreamer on first
// use, then takes caps before frames are pushed. Temporary files share one folder per process.
// Helpers that cannot go on end the process through `fail`, while a bad exit of the command line
// or a refused push is recorded as a test failure.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream buffers its output, so a write error may show only at the flush; the destructor
    // would swallow it.
    if (!out.flush()) fail("cannot write " + path);
}

// The planar format of a Y4M C tag's value, as ffmpeg writes them: 4:2:0 at
// 8 bits with or without its siting ("420jpeg", "420"), "422", "444", and
// deeper with "p" and the depth ("420p10").
const PixelFormatInfo& y4mFormat(const std::string& colour) {
    // Only the first three characters decide, and whatever is neither "422" nor "444" counts as
    // 4:2:0.
    const Subsampling s = colour.compare(0, 3, "422") == 0   ? Subsampling::Yuv422
                          : colour.compare(0, 3, "444") == 0 ? Subsampling::Yuv444
                                                             : Subsampling::Yuv420;
    // "420p10" has 'p' at index 3 and gives depth 10 from the text after it; "420jpeg" has 'j'
    // there and "422" ends before it, so both get 8.
    const bool deep = colour.size() > 4 && colour[3] == 'p';
    const PixelFormatInfo* f = planarFormat(s, deep ? std::atoi(colour.c_str() + 4) : 8);
    if (!f) fail("no format for the Y4M colour tag " + colour);
    return *f;
}

// The size of one frame in a Y4M file, which `readY4m` needs because the file does not state it.
size_t planarBytes(const PixelFormatInfo& f, int32_t width, int32_t height) {
    size_t bytes = 0;
    for (int p = 0; p < f.planes; ++p) {
        const PlaneExtent e = writtenExtent(f, p, width, height);
        bytes += static_cast<size_t>(e.rowBytes) * e.rows;
    }
    return bytes;
}

// Plane p of a frame: its rows, and their bytes, as far as the widest of
// its components reaches (a packed 4:2:2 row holds whole pairs of pixels).
struct PlaneShape {
    int32_t rowBytes, rows;
};

PlaneShape planeShape(const GstVideoInfo& info, int p) {
    // Receives the indices of the components stored in plane p, ended by -1 when they do not fill
    // the array.
    gint components[GST_VIDEO_MAX_COMPONENTS];
    gst_video_format_info_component(info.finfo, p, components);
    PlaneShape shape{0, GST_VIDEO_INFO_COMP_HEIGHT(&info, components[0])};
    for (int i = 0; i < GST_VIDEO_MAX_COMPONENTS && components[i] >= 0; ++i) {
        const int c = components[i];
        // For YUY2 at width 5, luma reaches 5 * 2 = 10 bytes but chroma 3 * 4 = 12, so the row is
        // 12 bytes. Taking luma alone would cut off the last chroma sample.
        const int32_t bytes = GST_VIDEO_INFO_COMP_WIDTH(&info, c) * GST_VIDEO_INFO_COMP_PSTRIDE(&info, c);
        if (bytes > shape.rowBytes) shape.rowBytes = bytes;
    }
    return shape;
}

// Copies the packed frame into the mapped frame, or out of it.
void copyPlanes(const GstVideoInfo& info, GstVideoFrame& frame, Packed& packed, bool intoFrame) {
    // The offset in the packed frame grows by the row's bytes, while the mapped frame advances by
    // its stride; this is what leaves the padding out. `packed` must already have its full size,
    // as nothing here makes it longer.
    size_t at = 0;
    for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
        const PlaneShape shape = planeShape(info, static_cast<int>(p));
        auto* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        for (int32_t y = 0; y < shape.rows; ++y, at += shape.rowBytes) {
            if (intoFrame)
                packed.copy(reinterpret_cast<char*>(data + y * stride), shape.rowBytes, at);
            else
                packed.replace(at, shape.rowBytes, reinterpret_cast<const char*>(data + y * stride), shape.rowBytes);
        }
    }
}

}  // namespace

void startGstreamer() {
    // A static local, so the set-up runs once however many elements are made. The registry path
    // has to be in the environment before `startGstreamerWith` initialises GStreamer.
    static const bool started = [] {
        // A registry of the test's own, not the user's.
        setenv("GST_REGISTRY", scratch("registry.bin").c_str(), 1);
        startGstreamerWith(LUMAGLIDE_GST_PLUGIN);
        return true;
    }();
    (void)started;
}

Video readY4m(const std::string& path) {
    const std::string bytes = readFile(path);
    Video v;
    const size_t headerEnd = bytes.find('\n');
    std::istringstream header(bytes.substr(0, headerEnd));
    // Stays in force when the header has no C tag.
    std::string colour = "420";
    // Words are told apart by their first letter; the leading "YUV4MPEG2" matches none of the
    // three.
    for (std::string word; header >> word;) {
        if (word[0] == 'W') v.width = std::stoi(word.substr(1));
        if (word[0] == 'H') v.height = std::stoi(word.substr(1));
        if (word[0] == 'C') colour = word.substr(1);
    }
    const size_t frameBytes = planarBytes(y4mFormat(colour), v.width, v.height);
    for (size_t at = headerEnd + 1; at < bytes.size();) {
        // Skips the frame's own header line, whatever parameters it holds. The search starts at
        // that header, so newline bytes within the samples do no harm. When no newline is found,
        // npos + 1 wraps to 0, which the next line tests for.
        const size_t frameStart = bytes.find('\n', at) + 1;
        if (frameStart == 0 || frameStart + frameBytes > bytes.size()) fail(path + " ends in a frame");
        v.frames.push_back(bytes.substr(frameStart, frameBytes));
        at = frameStart + frameBytes;
    }
    return v;
}

Video readRaw(const std::string& path, int32_t width, int32_t height, size_t frameBytes) {
    const std::string bytes = readFile(path);
    Video v{width, height, {}};
    // Bytes after the last whole frame are ignored, unlike in `readY4m`. `frameBytes` must be
    // above zero, since the loop advances by it.
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) v.frames.push_back(bytes.substr(at, frameBytes));
    return v;
}

// The colour tag is written as given and not compared with the frames, so the caller has to pass
// the one that fits their layout.
void writeY4m(const std::string& path, const Video& video, const std::string& colour) {
    std::string bytes = "YUV4MPEG2 W" + std::to_string(video.width) + " H" + std::to_string(video.height) +
                        " F10:1 Ip A1:1 C" + colour + "\n";
    for (const Packed& f : video.frames) bytes += "FRAME\n" + f;
    writeFile(path, bytes);
}

void writeRaw(const std::string& path, const Video& video) {
    std::string bytes;
    for (const Packed& f : video.frames) bytes += f;
    writeFile(path, bytes);
}

// Gives an empty string for equal lists, otherwise a text on the first difference alone, such as
// "frame 2, byte 7 of 96: 16, not 17". Counts and sizes are compared first, which keeps the
// indexing below in range.
std::string difference(const std::vector<Packed>& got, const std::vector<Packed>& expected) {
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " frames, not " + std::to_string(expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const Packed &a = got[i], &b = expected[i];
        if (a.size() != b.size())
            return "frame " + std::to_string(i) + ": " + std::to_string(a.size()) + " bytes, not " +
                   std::to_string(b.size());
        for (size_t at = 0; at < a.size(); ++at)
            if (a[at] != b[at])
                return "frame " + std::to_string(i) + ", byte " + std::to_string(at) + " of " +
                       std::to_string(a.size()) + ": " + std::to_string(static_cast<uint8_t>(a[at])) + ", not " +
                       std::to_string(static_cast<uint8_t>(b[at]));
    }
    return "";
}

GstVideoInfo videoInfo(GstVideoFormat format, int32_t width, int32_t height) {
    GstVideoInfo info;
    gst_video_info_init(&info);
    if (!gst_video_info_set_format(&info, format, static_cast<guint>(width), static_cast<guint>(height)))
        fail("no video info");
    // Set after the format, because setting the format initialises the whole structure again.
    info.fps_n = 10;
    info.fps_d = 1;
    return info;
}

// Can be less than GST_VIDEO_INFO_SIZE, which includes padding: a GRAY8 frame of 5x2 has 10 bytes
// here, but 16 with GStreamer's default stride of 8.
size_t packedBytes(const GstVideoInfo& info) {
    size_t bytes = 0;
    for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&info); ++p) {
        const PlaneShape shape = planeShape(info, static_cast<int>(p));
        bytes += static_cast<size_t>(shape.rowBytes) * shape.rows;
    }
    return bytes;
}

// The caller owns the returned buffer; `push` hands it on to the harness.
GstBuffer* bufferOf(const GstVideoInfo& info, const Packed& frame) {
    if (frame.size() != packedBytes(info)) fail("a frame of the wrong size");
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    // Padding holds a marker, which no frame of the tests has everywhere.
    gst_buffer_memset(buffer, 0, 0xa5, GST_VIDEO_INFO_SIZE(&info));
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_WRITE)) fail("cannot map a buffer");
    // `copyPlanes` serves both directions and so takes a string it may change; the copy keeps the
    // caller's frame const.
    Packed in = frame;
    copyPlanes(info, mapped, in, true);
    gst_video_frame_unmap(&mapped);
    return buffer;
}

// Only reads the buffer and leaves the reference with the caller.
Packed packedOf(const GstVideoInfo& info, GstBuffer* buffer) {
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) fail("cannot map a buffer");
    // Sized in advance, as `copyPlanes` replaces bytes in place.
    Packed out(packedBytes(info), '\0');
    copyPlanes(info, mapped, out, false);
    gst_video_frame_unmap(&mapped);
    return out;
}

const std::string& scratchDir() {
    // Removed with everything in it when the process ends.
    struct Folder {
        std::string path;
        explicit Folder(std::string p) : path(std::move(p)) {
            // A process id can come round again, so whatever an earlier run left under the same
            // name is cleared first.
            fs::remove_all(path);
            fs::create_directories(path);
        }
        // Runs at a normal exit only: after `fail` the folder stays, because abort runs no
        // destructors.
        ~Folder() { fs::remove_all(path); }
    };
    // The process id keeps test processes that run at the same time apart. The closing slash lets
    // `scratch` simply append a name.
    static const Folder folder(std::string(LUMAGLIDE_TEST_DIR) + "/" + std::to_string(getpid()) + "/");
    return folder.path;
}

std::string scratch(const std::string& name) { return scratchDir() + name; }

std::string clipPath(const std::string& name) { return std::string(LUMAGLIDE_CLIPS_DIR) + "/" + name; }

// Only the size and the bytes per frame come from `info`, so `pixelFormat` has to name the same
// layout; otherwise the raw output would be cut at the wrong places.
Video ffmpegFrames(const std::string& clipPath, const char* pixelFormat, const GstVideoInfo& info) {
    const std::string raw = scratch("converted.raw");
    const Exit exit = runProcess(LUMAGLIDE_FFMPEG,
                                 {"-v", "error", "-nostdin", "-y", "-i", clipPath, "-f", "rawvideo", "-pix_fmt",
                                  pixelFormat, raw},
                                 ProcessSetup());
    if (exit.code != 0) fail(std::string("ffmpeg cannot convert ") + clipPath + " to " + pixelFormat);
    Video v = readRaw(raw, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), packedBytes(info));
    fs::remove(raw);
    return v;
}

std::string runCli(std::vector<std::string> args, const std::string& input) {
    // A name of a YUV4MPEG2 stream, so that the output is no media file to encode.
    const std::string output = scratch("cli-out.y4m"), messages = scratch("cli.err");
    // The command line becomes --quiet, the caller's options, the input and last the output.
    args.insert(args.begin(), "--quiet");
    args.push_back(input);
    args.push_back(output);
    ProcessSetup setup;
    setup.stderrPath = messages;
    const Exit exit = runProcess(LUMAGLIDE_CLI, args, setup);
    // The message file is read only when the expectation fails. The test then goes on, so the next
    // line must not read an output that may be absent, which would abort the process.
    EXPECT_EQ(exit.code, 0) << readFile(messages);
    std::string bytes = exit.code == 0 ? readFile(output) : std::string();
    fs::remove(output);
    fs::remove(messages);
    return bytes;
}

Element::Element(const std::vector<std::pair<std::string, std::string>>& properties) {
    startGstreamer();
    element_ = gst_element_factory_make("lumaglide", nullptr);
    if (!element_) fail("no lumaglide element");
    // A new element has a floating reference; sinking it makes this object an owner, matched by
    // the unref in the destructor.
    gst_object_ref_sink(element_);
    // Properties and bus are in place before the harness starts the element, so it starts with its
    // settings and warnings from its start are kept.
    for (const auto& p : properties) set(p.first, p.second);
    bus_ = gst_bus_new();
    gst_element_set_bus(element_, bus_);
    harness_ = gst_harness_new_with_element(element_, "sink", "src");
}

Element::~Element() {
    // The harness goes first, while this object still holds the element and the bus that it uses.
    gst_harness_teardown(harness_);
    gst_element_set_bus(element_, nullptr);
    gst_object_unref(bus_);
    gst_object_unref(element_);
}

// GStreamer parses the text into the property's own type, so numbers, booleans and enum names can
// all be given as strings.
void Element::set(const std::string& property, const std::string& value) {
    gst_util_set_object_arg(G_OBJECT(element_), property.c_str(), value.c_str());
}

// Call before `push`, which sends no caps itself. The harness takes over the new caps.
void Element::setCaps(const GstVideoInfo& info) { gst_harness_set_src_caps(harness_, gst_video_info_to_caps(&info)); }

Packed Element::push(const GstVideoInfo& info, const Packed& frame, bool discont) {
    GstBuffer* buffer = bufferOf(info, frame);
    if (discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    // The harness takes the buffer, so it is not released here.
    EXPECT_EQ(gst_harness_push(harness_, buffer), GST_FLOW_OK);
    // Waits for a buffer for a limited time. Without one the result is an empty frame, which
    // `difference` reports as a wrong size.
    GstBuffer* out = gst_harness_pull(harness_);
    if (!out) return Packed();
    // Read with the input's info: the element's output must have the same format and size.
    Packed packed = packedOf(info, out);
    gst_buffer_unref(out);
    return packed;
}

// Gives one entry per input frame in the same order, so the result can go straight into
// `difference`.
std::vector<Packed> Element::run(const GstVideoInfo& info, const std::vector<Packed>& frames) {
    std::vector<Packed> out;
    for (const Packed& f : frames) out.push_back(push(info, f));
    return out;
}

std::vector<std::string> Element::warnings() {
    std::vector<std::string> texts;
    // Does not wait, and takes messages off the bus: a second call returns only newer warnings,
    // and messages of other types met on the way are discarded.
    while (GstMessage* m = gst_bus_pop_filtered(bus_, GST_MESSAGE_WARNING)) {
        GError* error = nullptr;
        gst_message_parse_warning(m, &error, nullptr);
        texts.push_back(error ? error->message : "");
        if (error) g_error_free(error);
        gst_message_unref(m);
    }
    return texts;
}

}  // namespace lumaglide::test::gst
