// The lumaglide element (gstreamer/element.h).
//
// The properties hand their values over through Controls (any thread); the
// streaming thread owns the engine's record, the format binding and the caps'
// colour range. Stream events only ask the next frame to restart the
// smoothing; the frame applies the request with the settings, so that every
// change to the record happens on the thread that runs the frames.
#include "gstreamer/element.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/identity.h"
#include "engine/lifecycle.h"
#include "engine/stream.h"
#include "gstreamer/controls.h"
#include "gstreamer/properties.h"
#include "gstreamer/video_formats.h"
#include "platform/text.h"

GST_DEBUG_CATEGORY_STATIC(lumaglide_debug);
#define GST_CAT_DEFAULT lumaglide_debug

namespace lumaglide::gst {
namespace {

struct ElementState {
    Controls controls;

    // The streaming thread's own.
    FilterInstance record{};
    StreamState stream;
    const VideoFormat* format = nullptr;
    bool capsLimited = false;
    std::vector<uint8_t> neutralRow;

    // Messages given while the element had no bus (a property set before it
    // joined a pipeline), posted when its stream starts.
    std::mutex unpostedMutex;
    std::vector<std::string> unposted;
};

kernels::SelectionReport kernelChoice{"reference", false, ""};

}  // namespace

void rememberKernelChoice(const kernels::SelectionReport& report) { kernelChoice = report; }

}  // namespace lumaglide::gst

using namespace lumaglide;
using namespace lumaglide::gst;

struct GstLumaglide {
    GstVideoFilter parent;
    ElementState* state;
};

struct GstLumaglideClass {
    GstVideoFilterClass parent_class;
};

G_DEFINE_TYPE_WITH_CODE(GstLumaglide, gst_lumaglide, GST_TYPE_VIDEO_FILTER,
                        GST_DEBUG_CATEGORY_INIT(lumaglide_debug, elementName, 0, "Lumaglide video filter"))

namespace {

GstLumaglide* lumaglideOf(gpointer object) { return reinterpret_cast<GstLumaglide*>(object); }

// A warning on the bus; false where the element has no bus yet.
bool postWarning(GstLumaglide* self, const std::string& text) {
    GError* error = g_error_new_literal(GST_LIBRARY_ERROR, GST_LIBRARY_ERROR_SETTINGS, text.c_str());
    GstMessage* message = gst_message_new_warning(GST_OBJECT(self), error, nullptr);
    g_error_free(error);
    return gst_element_post_message(GST_ELEMENT(self), message);
}

// One message of the settings, from the thread that set them, as one short
// printable line: control characters escaped, so that a settings line cannot
// act on a terminal, and a long one cut to its start and end.
void reportWarning(gpointer object, const char* text) {
    GstLumaglide* self = lumaglideOf(object);
    const std::string line = platform::printableExcerpt(text);
    GST_WARNING_OBJECT(self, "%s", line.c_str());
    if (postWarning(self, line)) return;
    const std::lock_guard<std::mutex> lock(self->state->unpostedMutex);
    self->state->unposted.push_back(line);
}

void postUnposted(GstLumaglide* self) {
    std::vector<std::string> messages;
    {
        const std::lock_guard<std::mutex> lock(self->state->unpostedMutex);
        messages.swap(self->state->unposted);
    }
    for (const std::string& message : messages) postWarning(self, message);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    if (id == 0 || id > PropertyRange) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    gst::setProperty(lumaglideOf(object)->state->controls, id, value, reportWarning, object);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    if (id == 0 || id > PropertyRange) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    gst::getProperty(lumaglideOf(object)->state->controls, id, value);
}

void finalize(GObject* object) {
    delete lumaglideOf(object)->state;
    G_OBJECT_CLASS(gst_lumaglide_parent_class)->finalize(object);
}

// A stream starts: its caps (set_info) start the engine's stream afresh;
// here the kernel choice is logged and the messages kept for a bus posted.
gboolean start(GstBaseTransform* trans) {
    GstLumaglide* self = lumaglideOf(trans);
    GST_INFO_OBJECT(self, "kernels: %s; cpu: %s", kernelChoice.description.c_str(), kernelChoice.cpu.c_str());
    if (kernelChoice.refused) postWarning(self, kernelChoice.description);
    postUnposted(self);
    return TRUE;
}

// A seek (the flush), a gap and a new segment restart the smoothing: the frame
// after them shows its own mapping, as a fresh run from that frame does.
gboolean sinkEvent(GstBaseTransform* trans, GstEvent* event) {
    GstLumaglide* self = lumaglideOf(trans);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_FLUSH_STOP:
        case GST_EVENT_GAP:
            self->state->controls.restartSmoothing();
            break;
        case GST_EVENT_SEGMENT: {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            // The same segment again is no new one.
            if (!gst_segment_is_equal(segment, &trans->segment)) self->state->controls.restartSmoothing();
            break;
        }
        default:
            break;
    }
    return GST_BASE_TRANSFORM_CLASS(gst_lumaglide_parent_class)->sink_event(trans, event);
}

// New caps: the format bound to its pass (the stream started on it), their
// colour range, and the smoothing restarted.
gboolean setInfo(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo*) {
    GstLumaglide* self = lumaglideOf(filter);
    ElementState& state = *self->state;
    const VideoFormat* format = findVideoFormat(GST_VIDEO_INFO_FORMAT(in));
    const int32_t width = GST_VIDEO_INFO_WIDTH(in), height = GST_VIDEO_INFO_HEIGHT(in);
    if (!format) return FALSE;  // the pad templates take no other
    if (!frameFits(pixelFormatOf(*format), width, height)) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("a frame of %dx%d pixels is too large", width, height),
                          ("its rows' bytes or its pixels do not fit in 32 bits"));
        return FALSE;
    }
    // The stream's storage is made here, with the caps, never for a frame.
    try {
        state.neutralRow.assign(static_cast<size_t>(format->neutralChroma ? neutralRowBytes(width) : 0), 128);
        startStream(state.record, state.stream, pixelFormatOf(*format));
    } catch (const std::bad_alloc&) {
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("no memory for a frame of %dx%d", width, height),
                          (nullptr));
        return FALSE;
    }
    state.format = format;
    state.capsLimited = GST_VIDEO_INFO_COLORIMETRY(in).range == GST_VIDEO_COLOR_RANGE_16_235;
    GST_INFO_OBJECT(self, "%s %dx%d, colour range of the caps: %s", gst_video_format_to_string(format->format),
                    width, height, state.capsLimited ? "limited" : "full");
    state.controls.restartSmoothing();
    return TRUE;
}

GstFlowReturn transformFrameInPlace(GstVideoFilter* filter, GstVideoFrame* frame) {
    ElementState& state = *lumaglideOf(filter)->state;
    bringUpToDate(state.record, state.controls.takeForFrame(), state.capsLimited);
    if (GST_BUFFER_FLAG_IS_SET(frame->buffer, GST_BUFFER_FLAG_DISCONT)) restartSmoothing(state.record);
    const FrameView view = engineView(*state.format, *frame, state.neutralRow.data());
    processStreamFrame(state.record, state.stream, view, view);
    return GST_FLOW_OK;
}

// The filter's description, and that it needs every frame in order.
constexpr const char* inOrder =
    " Each frame's correction goes on from the frame before it, so the element must see every frame in order; "
    "a seek, a gap, a discontinuity or new caps start it afresh.";

}  // namespace

static void gst_lumaglide_class_init(GstLumaglideClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;
    installProperties(object);

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_metadata(element, filterName, "Filter/Effect/Video",
                                   (std::string(filterDescription) + inOrder).c_str(), filterMaker);
    GstCaps* caps = videoFormatCaps();
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);

    GstBaseTransformClass* trans = GST_BASE_TRANSFORM_CLASS(klass);
    trans->start = start;
    trans->sink_event = sinkEvent;

    GstVideoFilterClass* filter = GST_VIDEO_FILTER_CLASS(klass);
    filter->set_info = setInfo;
    filter->transform_frame_ip = transformFrameInPlace;
}

static void gst_lumaglide_init(GstLumaglide* self) {
    self->state = new ElementState();
    GstBaseTransform* trans = GST_BASE_TRANSFORM(self);
    gst_base_transform_set_in_place(trans, TRUE);
    // Every frame goes on from the one before: none is dropped for being late.
    gst_base_transform_set_qos_enabled(trans, FALSE);
}
