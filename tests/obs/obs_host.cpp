// libobs as the tests' host (obs_host.h).
//
// libobs runs async filters only in its video thread's tick, so video is
// started for real: on the X11/EGL platform of an Xvfb display that this
// process starts (Xvfb picks a free display and writes its number once it
// accepts clients), with Mesa's software renderer. The source is unbuffered
// and a frame is sent only after the one before has come out of the capture
// filter, so that no frame is dropped or reordered.
#include "obs_host.h"

#include <X11/Xlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <obs-nix-platform.h>

#include "support/process.h"
#include "support/time_limit.h"

namespace lumaglide::test::obshost {
namespace {

// Each row reads: format, name, plane count, per plane {bytesPerGroup, pixelsPerGroup,
// heightShift}, then yuv, bytesPerSample, shift and packedLuma. For example, NV12's second plane
// {2, 2, 1} holds two bytes for every two pixels on half the rows, so a 67x45 frame has 68 bytes
// by 23 rows there. P010's shift of 6 puts its ten-bit levels in the top bits of each sample. A
// format without a row makes shapeOf abort.
constexpr FormatShape formatShapes[] = {
    {VIDEO_FORMAT_I420, "I420", 3, {{1, 1, 0}, {1, 2, 1}, {1, 2, 1}}, true, 1, 0, -1},
    {VIDEO_FORMAT_I422, "I422", 3, {{1, 1, 0}, {1, 2, 0}, {1, 2, 0}}, true, 1, 0, -1},
    {VIDEO_FORMAT_I444, "I444", 3, {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, true, 1, 0, -1},
    {VIDEO_FORMAT_I010, "I010", 3, {{2, 1, 0}, {2, 2, 1}, {2, 2, 1}}, true, 2, 0, -1},
    {VIDEO_FORMAT_NV12, "NV12", 2, {{1, 1, 0}, {2, 2, 1}}, true, 1, 0, -1},
    {VIDEO_FORMAT_P010, "P010", 2, {{2, 1, 0}, {4, 2, 1}}, true, 2, 6, -1},
    {VIDEO_FORMAT_YUY2, "YUY2", 1, {{4, 2, 0}}, true, 1, 0, 0},
    {VIDEO_FORMAT_UYVY, "UYVY", 1, {{4, 2, 0}}, true, 1, 0, 1},
    {VIDEO_FORMAT_YVYU, "YVYU", 1, {{4, 2, 0}}, true, 1, 0, 0},
    {VIDEO_FORMAT_BGRA, "BGRA", 1, {{4, 1, 0}}, false, 1, 0, -1},
    {VIDEO_FORMAT_BGRX, "BGRX", 1, {{4, 1, 0}}, false, 1, 0, -1},
    {VIDEO_FORMAT_RGBA, "RGBA", 1, {{4, 1, 0}}, false, 1, 0, -1},
    {VIDEO_FORMAT_BGR3, "BGR3", 1, {{3, 1, 0}}, false, 1, 0, -1},
};

// The longest a frame may take through the chain: the tests' one time limit.
constexpr auto frameTimeout = std::chrono::seconds(timeLimitSeconds);

// logMutex guards moduleLog and renderer, which logHandler writes on whichever thread happens to
// log. The other fields are used without a lock, by the functions that start and stop the host.
struct HostState {
    std::unique_ptr<Process> xvfb;
    Display* display = nullptr;
    bool started = false;
    std::mutex logMutex;
    std::vector<std::string> moduleLog;
    std::string renderer;
};

HostState& host() {
    static HostState* state = new HostState;  // lives to the end, for libobs's last log lines
    return *state;
}

// The text is formatted into a local buffer before the lock is taken; a line longer than 4095
// characters is cut. The 11 below is the length of "[lumaglide]", so only lines that begin with
// the tag are kept for the tests.
void logHandler(int level, const char* format, va_list args, void*) {
    char line[4096];
    std::vsnprintf(line, sizeof line, format, args);
    HostState& h = host();
    std::lock_guard<std::mutex> lock(h.logMutex);
    if (std::strncmp(line, "[lumaglide]", 11) == 0) h.moduleLog.push_back(line);
    if (std::strstr(line, "Loading up OpenGL on adapter")) h.renderer = line;
    // libobs gives graver messages lower numbers, so this prints warnings and errors and leaves
    // out information and debug lines.
    if (level <= LOG_WARNING) std::fprintf(stderr, "libobs: %s\n", line);
}

// The capture filter: every frame that reaches it, copied.
struct Captured {
    // The vector only grows while the filter lives, so an index taken by Chain::send stays valid
    // for the frame that arrives next.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<TestFrame> frames;
};

// Runs on libobs's side while the test waits in Chain::send. It returns the frame it was given, so
// the frame goes on through libobs as if this filter were not there.
obs_source_frame* capture(void* data, obs_source_frame* frame) {
    TestFrame copy = blankFrame(frame->format, frame->width, frame->height);
    copy.timestamp = frame->timestamp;
    copy.fullRange = frame->full_range;
    // libobs may pad its rows, so linesize can exceed rowBytes. Copying row by row drops the
    // padding, and the planes can then be compared directly with the test's packed ones.
    for (int p = 0; p < shapeOf(frame->format).planes; ++p)
        for (int32_t y = 0; y < copy.rows(p); ++y)
            std::memcpy(&copy.plane[p][static_cast<size_t>(y) * copy.rowBytes(p)],
                        frame->data[p] + static_cast<size_t>(y) * frame->linesize[p], copy.rowBytes(p));
    Captured* c = static_cast<Captured*>(data);
    {
        // The pixels were copied before this point; the lock covers only the append, and it is
        // released before the waiting thread is woken.
        std::lock_guard<std::mutex> lock(c->mutex);
        c->frames.push_back(std::move(copy));
    }
    c->arrived.notify_all();
    return frame;
}

void registerTestSources() {
    obs_source_info source{};
    source.id = "lumaglide_test_frames";
    source.type = OBS_SOURCE_TYPE_INPUT;
    // A media source, as far as libobs's media controls go, so that
    // obs_source_media_restart reaches it and signals the restart.
    source.output_flags = OBS_SOURCE_ASYNC_VIDEO | OBS_SOURCE_CONTROLLABLE_MEDIA;
    source.media_restart = [](void*) {};
    source.media_get_state = [](void*) { return OBS_MEDIA_STATE_PLAYING; };
    source.get_name = [](void*) { return "test frames"; };
    // The int is only a non-null token: a null from create would count as a failed creation.
    source.create = [](obs_data_t*, obs_source_t*) -> void* { return new int(0); };
    source.destroy = [](void* data) { delete static_cast<int*>(data); };
    obs_register_source(&source);

    obs_source_info filter{};
    filter.id = "lumaglide_test_capture";
    filter.type = OBS_SOURCE_TYPE_FILTER;
    // The async flag makes libobs hand this filter the raw frames through filter_video, instead of
    // asking it to render.
    filter.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    filter.get_name = [](void*) { return "capture"; };
    filter.create = [](obs_data_t*, obs_source_t*) -> void* { return new Captured; };
    filter.destroy = [](void* data) { delete static_cast<Captured*>(data); };
    filter.filter_video = capture;
    obs_register_source(&filter);
}

bool startXvfb(std::string& why) {
    ProcessSetup setup;
    setup.pipeStdout = true;
    setup.stderrPath = "/dev/null";
    HostState& h = host();
    // "-displayfd 1" makes Xvfb write the display number to its standard output, which is the pipe
    // set up above.
    h.xvfb = std::make_unique<Process>(LUMAGLIDE_XVFB, std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                                                         "640x480x24", "-nolisten", "tcp"},
                                       setup);
    std::string number;
    // Reads one byte at a time up to the newline, so "99" and a newline give the display ":99".
    // The loop also ends when a read brings no byte, and an empty number then counts as a failed
    // start.
    for (std::string c; (c = h.xvfb->readOutput(1)).size() == 1 && c != "\n";) number += c;
    if (!h.xvfb->started() || number.empty()) {
        why = "Xvfb did not start";
        return false;
    }
    const std::string display = ":" + number;
    // The last argument replaces a DISPLAY inherited from the user's session.
    setenv("DISPLAY", display.c_str(), 1);
    h.display = XOpenDisplay(display.c_str());
    if (!h.display) why = "cannot open the display " + display;
    return h.display != nullptr;
}

}  // namespace

const FormatShape& shapeOf(video_format format) {
    for (const FormatShape& s : formatShapes)
        if (s.format == format) return s;
    std::fprintf(stderr, "the tests know no layout of format %d\n", static_cast<int>(format));
    std::abort();
}

// Rounds the width up to whole groups: a YUY2 row 67 pixels wide has 34 pairs of 4 bytes, 136
// bytes.
int32_t TestFrame::rowBytes(int p) const {
    const PlaneShape& s = shapeOf(format).plane[p];
    return static_cast<int32_t>((width + s.pixelsPerGroup - 1) / s.pixelsPerGroup * s.bytesPerGroup);
}

// Rounds up as well: 45 rows with a shift of 1 give (45 + 1) >> 1 = 23, and a shift of 0 leaves
// the height as it is.
int32_t TestFrame::rows(int p) const {
    const int shift = shapeOf(format).plane[p].heightShift;
    return static_cast<int32_t>((height + (1u << shift) - 1) >> shift);
}

// Format and size must be set before the planes, because rowBytes and rows read them from the
// frame.
TestFrame blankFrame(video_format format, uint32_t width, uint32_t height) {
    TestFrame f;
    f.format = format;
    f.width = width;
    f.height = height;
    for (int p = 0; p < shapeOf(format).planes; ++p)
        f.plane[p].assign(static_cast<size_t>(f.rowBytes(p)) * f.rows(p), 0);
    return f;
}

// Returns a copy, so the caller can go through it without the lock while libobs logs more.
std::vector<std::string> moduleLog() {
    std::lock_guard<std::mutex> lock(host().logMutex);
    return host().moduleLog;
}

void clearModuleLog() {
    std::lock_guard<std::mutex> lock(host().logMutex);
    host().moduleLog.clear();
}

std::string rendererLine() {
    std::lock_guard<std::mutex> lock(host().logMutex);
    return host().renderer;
}

bool startHost(std::string& why) {
    HostState& h = host();
    if (h.started) return true;
    if (!startXvfb(why)) return false;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // Installed before obs_startup, so that the renderer's line and the module's first lines are
    // caught.
    base_set_log_handler(logHandler, nullptr);
    // The platform and the display must be set before libobs starts.
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(h.display);
    if (!obs_startup("en-US", nullptr, nullptr)) {
        why = "obs_startup failed";
        return false;
    }
    // Set as soon as libobs runs, so that stopHost shuts it down even when a later step here
    // fails.
    h.started = true;
    obs_video_info video{};
    video.graphics_module = "libobs-opengl";
    video.fps_num = 60;
    video.fps_den = 1;
    // The canvas does not limit the test frames: capture copies them at their own size, before
    // anything is drawn.
    video.base_width = video.output_width = 160;
    video.base_height = video.output_height = 90;
    video.output_format = VIDEO_FORMAT_NV12;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = OBS_SCALE_BILINEAR;
    if (const int status = obs_reset_video(&video); status != OBS_VIDEO_SUCCESS) {
        why = "obs_reset_video returned " + std::to_string(status);
        return false;
    }
    obs_module_t* module = nullptr;
    if (const int status = obs_open_module(&module, LUMAGLIDE_OBS_MODULE, LUMAGLIDE_OBS_DATA);
        status != MODULE_SUCCESS) {
        why = "obs_open_module(" LUMAGLIDE_OBS_MODULE ") returned " + std::to_string(status);
        return false;
    }
    if (!obs_init_module(module)) {
        why = "obs_init_module failed";
        return false;
    }
    registerTestSources();
    return true;
}

// The order is the reverse of the start: libobs uses the display connection, and the connection
// needs the Xvfb process.
void stopHost() {
    HostState& h = host();
    if (h.started) obs_shutdown();
    h.started = false;
    if (h.display) XCloseDisplay(h.display);
    h.display = nullptr;
    h.xvfb.reset();
}

// When a source cannot be made, the constructor returns early and leaves its pointer null; ready()
// then says false, and callers must check it before sending.
Chain::Chain(const char* filterSettingsJson) {
    source_ = obs_source_create_private("lumaglide_test_frames", "frames", nullptr);
    if (!source_) return;
    obs_source_set_async_unbuffered(source_, true);
    obs_data_t* settings = obs_data_create_from_json(filterSettingsJson ? filterSettingsJson : "{}");
    filter_ = obs_source_create_private("lumaglide_filter", "lumaglide", settings);
    obs_data_release(settings);
    capture_ = obs_source_create_private("lumaglide_test_capture", "capture", nullptr);
    // libobs makes a source even when its create callback fails; it has no data then.
    if (filter_ && !obs_obj_get_data(filter_)) {
        obs_source_release(filter_);
        filter_ = nullptr;
    }
    if (!filter_ || !capture_) return;
    // The order of these two calls matters: capture has to come second to receive what the
    // Lumaglide filter puts out.
    obs_source_filter_add(source_, filter_);
    obs_source_filter_add(source_, capture_);
}

// Removing a filter drops the source's hold on it; the releases then give up the references the
// constructor got. obs_source_release accepts null, so a half-built chain is fine here.
Chain::~Chain() {
    if (source_) {
        if (filter_) obs_source_filter_remove(source_, filter_);
        if (capture_) obs_source_filter_remove(source_, capture_);
    }
    obs_source_release(capture_);
    obs_source_release(filter_);
    obs_source_release(source_);
}

// Needs a ready chain, since it uses the capture filter's data directly. The count taken before
// sending is also the index of the answer: with 6 frames captured so far, it waits for a seventh
// and returns frames[6].
bool Chain::send(const TestFrame& frame, TestFrame& out) {
    Captured* c = static_cast<Captured*>(obs_obj_get_data(capture_));
    std::unique_lock<std::mutex> lock(c->mutex);
    const size_t before = c->frames.size();
    // capture needs this mutex to store the frame, so it is not held while sending.
    lock.unlock();

    const FormatShape& shape = shapeOf(frame.format);
    obs_source_frame2 f{};
    for (int p = 0; p < shape.planes; ++p) {
        f.data[p] = const_cast<uint8_t*>(frame.plane[p].data());
        f.linesize[p] = static_cast<uint32_t>(frame.rowBytes(p));
    }
    f.width = frame.width;
    f.height = frame.height;
    f.timestamp = frame.timestamp;
    f.format = frame.format;
    f.range = frame.fullRange ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    video_format_get_parameters(VIDEO_CS_709, f.range, f.color_matrix, f.color_range_min, f.color_range_max);
    obs_source_output_video2(source_, &f);

    lock.lock();
    // The condition looks at the count, not at the wake-up alone, so a frame that arrived before
    // the wait began is still noticed.
    if (!c->arrived.wait_for(lock, frameTimeout, [&] { return c->frames.size() > before; })) return false;
    out = c->frames[before];
    return true;
}

// Stops at the first timeout, so the result is a prefix of the input and out[i] belongs to
// frames[i].
std::vector<TestFrame> Chain::sendAll(const std::vector<TestFrame>& frames) {
    std::vector<TestFrame> out;
    for (const TestFrame& f : frames) {
        TestFrame filtered;
        if (!send(f, filtered)) break;
        out.push_back(std::move(filtered));
    }
    return out;
}

}  // namespace lumaglide::test::obshost
