// The frei0r plug-in lumaglide.so: the engine as a frei0r 1.x filter, so that
// ffmpeg's frei0r filter, GStreamer's frei0r elements, MLT and the other
// frei0r hosts run the same correction, bit for bit, inside their process.
//
// Each frei0r instance holds one engine record, zero-filled and made ready as
// the host's start callback makes it; its adaptation state carries from one
// f0r_update to the next as between two runProc calls. Frames are the
// engine's XRGB frames: bytes B, G, R and a fourth that is copied, top row
// first, pitch width * 4, any size.
//
// Parameter 0 is a settings line, as the command line's --config takes it;
// parameters 1..9 are the nine settings in stored order, each a double in
// [0, 1] spread linearly over the setting's range in the dialog. Every fact
// about a setting comes from the engine's settings table.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "engine/correction.h"
#include "engine/identity.h"
#include "engine/kernels/kernels.h"
#include "engine/settings.h"

#define LUMAGLIDE_FREI0R_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef LUMAGLIDE_VERSION_MAJOR
#error "LUMAGLIDE_VERSION_MAJOR and LUMAGLIDE_VERSION_MINOR must give the product's version"
#endif

namespace lumaglide {
namespace {

constexpr int configParameter = 0;
constexpr int parameterCount = 1 + settingCount;

constexpr const char* pluginName = "lumaglide";  // the file's name, as ffmpeg's filter_name gives it
constexpr const char* configName = "config";
constexpr const char* configExplanation =
    "settings line: Config(...) as the host saves it, or the integers in stored order separated by "
    "commas or spaces; empty changes nothing";

struct Frei0rInstance {
    FilterInstance record;     // the engine's record, made ready as the host's start callback does
    int32_t width, height;     // the frame size given at construction
    char savedLine[settingsLineMaxLength + 1];  // what the last read of `config` returned
    std::string rejectedLine;  // the last settings line that did not parse; it was reported
    bool missingFrameReported;  // an update without a frame was reported
};

Frei0rInstance* instanceOf(f0r_instance_t instance) { return static_cast<Frei0rInstance*>(instance); }

// As the host's start callback: the defaults on an uninitialised record, and the curve.
void makeReady(FilterInstance& record) {
    initialiseIfNeeded(record);
    rebuildTargetCurve(record);
}

// As in the dialog, a new dynamicity or scene change threshold keeps the
// smoothing going; every other setting restarts it.
bool restartsSmoothing(const SettingInfo& setting) {
    return setting.member != &FilterSettings::dynamicity && setting.member != &FilterSettings::sceneChangeThreshold;
}

bool sameSettings(const FilterSettings& a, const FilterSettings& b) {
    return std::memcmp(&a, &b, sizeof(FilterSettings)) == 0;
}

// A value in [0, 1] as a setting in its dialog range, rounded to the nearest
// integer (halves up); values outside, and NaN, are clamped to the ends.
int32_t settingFromParameter(const SettingInfo& setting, double value) {
    if (!(value > 0.0)) value = 0.0;
    if (value > 1.0) value = 1.0;
    return setting.minimum + static_cast<int32_t>(std::lround(value * (setting.maximum - setting.minimum)));
}

// A setting as a value in [0, 1]; a setting outside the dialog range reads as
// the nearer end, as the dialog's slider shows it.
double parameterFromSetting(const SettingInfo& setting, int32_t stored) {
    const double value =
        static_cast<double>(int64_t{stored} - setting.minimum) / static_cast<double>(setting.maximum - setting.minimum);
    return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
}

// A setting changes as a move of its slider changes it: the curve is rebuilt
// (it stays the same for the settings that do not shape it), and smoothing
// restarts where the dialog restarts it. A value that changes nothing does
// nothing, so hosts that set every parameter before every frame keep the
// smoothing going.
void setSetting(Frei0rInstance& instance, const SettingInfo& setting, double value) {
    int32_t& stored = instance.record.*setting.member;
    const int32_t given = settingFromParameter(setting, value);
    if (given == stored) return;
    stored = given;
    rebuildTargetCurve(instance.record);
    if (restartsSmoothing(setting)) clearStoredHistogram(instance.record);
}

// The settings line takes effect as --config does: the script function's
// argument rule, then ready as at the start. A line that does not parse
// changes nothing and is reported once.
void setConfig(Frei0rInstance& instance, const char* line) {
    if (!line || !*line) return;
    std::vector<int32_t> values;
    std::string error;
    if (!parseSettingsLine(line, values, error)) {
        if (instance.rejectedLine != line) {
            std::fprintf(stderr, "lumaglide: %s; the settings are unchanged\n", error.c_str());
            instance.rejectedLine = line;
        }
        return;
    }
    instance.rejectedLine.clear();
    const FilterSettings before = instance.record;
    applyConfigArguments(instance.record, values.data(), static_cast<int>(values.size()));
    makeReady(instance.record);
    if (!sameSettings(before, instance.record)) clearStoredHistogram(instance.record);
}

FramePlane plane(const uint32_t* frame, int32_t width) {
    return {reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(frame)), ptrdiff_t{width} * 4};
}

}  // namespace
}  // namespace lumaglide

using namespace lumaglide;

LUMAGLIDE_FREI0R_EXPORT int f0r_init() {
    // Once for the process, before any frame: the best kernels this CPU runs,
    // or those LUMAGLIDE_KERNELS names.
    kernels::selectKernelsFromEnvironment();
    return 1;
}

LUMAGLIDE_FREI0R_EXPORT void f0r_deinit() {}

LUMAGLIDE_FREI0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (!info) return;
    info->name = pluginName;
    info->author = filterMaker;
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = LUMAGLIDE_VERSION_MAJOR;
    info->minor_version = LUMAGLIDE_VERSION_MINOR;
    info->num_params = parameterCount;
    info->explanation = filterDescription;
}

LUMAGLIDE_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (!info || index < 0 || index >= parameterCount) return;
    if (index == configParameter) {
        *info = {configName, F0R_PARAM_STRING, configExplanation};
        return;
    }
    const SettingInfo& setting = settingsTable[index - 1];
    *info = {setting.label, F0R_PARAM_DOUBLE, setting.explanation};
}

// The engine counts a frame's pixels in 32 bits: larger frames are refused.
LUMAGLIDE_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (uint64_t{width} * height > INT32_MAX || width > INT32_MAX || height > INT32_MAX) {
        std::fprintf(stderr, "lumaglide: a frame of %ux%u pixels is too large\n", width, height);
        return nullptr;
    }
    Frei0rInstance* instance = new (std::nothrow) Frei0rInstance{};
    if (!instance) return nullptr;
    instance->width = static_cast<int32_t>(width);
    instance->height = static_cast<int32_t>(height);
    makeReady(instance->record);
    return instance;
}

LUMAGLIDE_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete instanceOf(instance); }

LUMAGLIDE_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    Frei0rInstance* in = instanceOf(instance);
    if (!in || !param || index < 0 || index >= parameterCount) return;
    if (index == configParameter)
        setConfig(*in, *static_cast<const f0r_param_string*>(param));
    else
        setSetting(*in, settingsTable[index - 1], *static_cast<const f0r_param_double*>(param));
}

LUMAGLIDE_FREI0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    Frei0rInstance* in = instanceOf(instance);
    if (!in || !param || index < 0 || index >= parameterCount) return;
    if (index == configParameter) {
        formatSettingsLine(in->record, in->savedLine, sizeof in->savedLine);
        *static_cast<f0r_param_string*>(param) = in->savedLine;
    } else {
        const SettingInfo& setting = settingsTable[index - 1];
        *static_cast<f0r_param_double*>(param) = parameterFromSetting(setting, in->record.*setting.member);
    }
}

// A frame of no pixels has nothing to correct; a missing frame is skipped,
// the output left as it is, and reported once.
LUMAGLIDE_FREI0R_EXPORT void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe,
                                        uint32_t* outframe) {
    Frei0rInstance* in = instanceOf(instance);
    if (!in || in->width == 0 || in->height == 0) return;
    if (!inframe || !outframe) {
        if (!in->missingFrameReported)
            std::fprintf(stderr, "lumaglide: the host passed no %s frame; the frame is skipped\n",
                         inframe ? "output" : "input");
        in->missingFrameReported = true;
        return;
    }
    const FrameView source{FormatXrgb8888, in->width, in->height, {plane(inframe, in->width)}};
    const FrameView destination{FormatXrgb8888, in->width, in->height, {plane(outframe, in->width)}};
    processXrgbFrame(in->record, source, destination);
}
