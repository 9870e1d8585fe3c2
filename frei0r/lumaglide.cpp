// The frei0r plug-in lumaglide.so: the engine as a frei0r 1.x filter, so that
// ffmpeg's frei0r filter, GStreamer's frei0r elements, MLT and the other
// frei0r hosts run the same correction, bit for bit, inside their process.
//
// Each frei0r instance holds one engine record, zero-filled and made ready as
// the host's start callback makes it; its adaptation state carries from one
// f0r_update to the next as between two runProc calls, so a host must give
// one instance every frame in order. Frames are the engine's XRGB frames:
// bytes B, G, R and a fourth that is copied, top row first, pitch width * 4,
// any size whose row bytes and pixel count fit in int32.
//
// Parameter 0 is a settings line, as the command line's --config takes it;
// parameters 1..9 are the nine settings in stored order, each a double in
// [0, 1]: the setting over the top of its range in the dialog. Every fact
// about a setting comes from the engine's settings table.
//
// Hosts set parameters in their own rhythm: GStreamer sets every one when the
// element starts, config first; MLT sets every one before every frame. So a
// parameter takes effect only when the host gives it a value other than the
// one it gave last (before any: the default the plug-in reports), and a value
// given again changes nothing, whatever the other parameters did meanwhile.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "engine/correction.h"
#include "engine/formats.h"
#include "engine/identity.h"
#include "engine/kernels/kernels.h"
#include "engine/lifecycle.h"
#include "engine/settings.h"
#include "platform/text.h"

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

// A text composed at compile time: the descriptions are built from the
// settings table without any state made at run time. A text longer than its
// capacity does not compile.
struct ComposedText {
    static constexpr size_t capacity = 192;
    char text[capacity]{};
    size_t length = 0;

    constexpr ComposedText& operator<<(const char* s) {
        for (; *s; ++s) {
            if (length + 1 >= capacity) throw "the text is longer than its capacity";
            text[length++] = *s;
        }
        return *this;
    }
    constexpr ComposedText& operator<<(int32_t v) {
        char digits[12]{};
        int n = 0;
        for (int64_t rest = v < 0 ? -int64_t{v} : v; n == 0 || rest > 0; rest /= 10)
            digits[n++] = static_cast<char>('0' + rest % 10);
        if (v < 0) *this << "-";
        while (n > 0) {
            const char digit[2] = {digits[--n], '\0'};
            *this << digit;
        }
        return *this;
    }
    // num / den as a decimal of up to four places, trailing zeros dropped
    // below `places`: (1, 250, 0) as "0.004", (250, 50, 2) as "5.00".
    constexpr ComposedText& decimal(int32_t num, int32_t den, int places) {
        *this << num / den;
        char digits[6] = {'.'};
        int n = 1;
        for (int32_t rest = num % den; n <= 4 && (rest != 0 || n <= places); ++n) {
            rest *= 10;
            digits[n] = static_cast<char>('0' + rest / den);
            rest %= den;
        }
        if (n > 1) *this << digits;
        return *this;
    }
};

// What a setting's double stands for, after what the setting means: "0..1
// for levels 0..255", "0.01..1 for 1..100 per cent", "0 max, 0.5 average,
// 1 median". The double is the setting over the top of its range.
constexpr ComposedText describeParameter(const SettingInfo& s) {
    ComposedText t;
    if (s.kind == SettingKind::Choice) {  // the source mode: its words at their places
        for (int32_t i = s.minimum; i <= s.maximum; ++i) {
            if (i > s.minimum) t << ", ";
            t.decimal(i, s.maximum, 0) << " " << sourceModeWords[i];
        }
        return t;
    }
    t << s.explanation << "; ";
    t.decimal(s.minimum, s.maximum, 0) << "..1 for ";
    if (s.kind == SettingKind::Level) {
        t << "levels " << s.minimum << ".." << s.maximum;
    } else if (s.kind == SettingKind::Percent) {
        t << s.minimum << ".." << s.maximum << " per cent";
    } else {  // fiftieths
        t << s.minimum << ".." << s.maximum << ", slopes ";
        t.decimal(s.minimum, angleUnitsPerSlope, 2) << " to ";
        t.decimal(s.maximum, angleUnitsPerSlope, 2);
    }
    return t;
}

struct ParameterExplanations {
    ComposedText of[settingCount];
};

constexpr ParameterExplanations describeParameters() {
    ParameterExplanations e;
    for (int i = 0; i < settingCount; ++i) e.of[i] = describeParameter(settingsTable[i]);
    return e;
}

constexpr ParameterExplanations parameterExplanations = describeParameters();

// The filter's description, and that it needs the frames in order: every
// frame's correction goes on from the frame before.
constexpr ComposedText describePlugin() {
    ComposedText t;
    t << filterDescription
      << " It adapts from frame to frame: give it every frame in order, on one instance "
         "(in MLT: real_time=1 or -1, and no threads).";
    return t;
}

constexpr ComposedText pluginExplanation = describePlugin();

struct Frei0rInstance {
    FilterInstance record;     // the engine's record, made ready as the host's start callback does
    int32_t width, height;     // the frame size given at construction
    char savedLine[settingsLineMaxLength + 1];  // what the last read of `config` returned
    std::string givenLine;                      // the settings line the host gave last
    double givenValue[settingCount];            // the double the host gave each setting last
    bool missingFrameReported;                  // an update without a frame was reported
};

Frei0rInstance* instanceOf(f0r_instance_t instance) { return static_cast<Frei0rInstance*>(instance); }

// One line on standard error, "lumaglide: " and the message. Control
// characters are escaped (as the command line escapes its messages), so that
// a settings line cannot act on a terminal; a long message keeps its start
// and its end.
void report(const std::string& message) {
    std::fputs(("lumaglide: " + platform::printableExcerpt(message) + "\n").c_str(), stderr);
}

// A double x as a setting: x times the top of the dialog range, rounded to
// the nearest integer (halves up), within the range; NaN gives the bottom.
// Editors' panels that scale the double by the top (Kdenlive's factor) so
// show the dialog's numbers.
int32_t settingFromParameter(const SettingInfo& setting, double value) {
    if (!(value > 0.0)) value = 0.0;
    if (value > 1.0) value = 1.0;
    const int32_t v = static_cast<int32_t>(std::lround(value * setting.maximum));
    return v < setting.minimum ? setting.minimum : v;
}

// A setting as a double: the setting over the top of its range, within
// [0, 1] for a stored value outside it.
double parameterFromSetting(const SettingInfo& setting, int32_t stored) {
    const double value = static_cast<double>(stored) / setting.maximum;
    return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
}

// What the plug-in reports before the host gives anything: the saved line
// and the doubles of the record's settings.
void takeDefaultsAsGiven(Frei0rInstance& instance) {
    instance.givenLine = settingsLine(instance.record);
    for (int i = 0; i < settingCount; ++i)
        instance.givenValue[i] = parameterFromSetting(settingsTable[i], instance.record.*settingsTable[i].member);
}

bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A setting changes as a move of its slider changes it (the engine's
// changeSetting). A value that changes nothing does nothing.
void setSetting(Frei0rInstance& instance, int index, double value) {
    if (sameValue(instance.givenValue[index], value)) return;
    instance.givenValue[index] = value;
    const SettingInfo& setting = settingsTable[index];
    changeSetting(instance.record, setting, settingFromParameter(setting, value));
}

// The settings line takes effect as --config does (the engine's
// applySettingsLine). A line that is refused changes nothing and is
// reported; given again, it is not reported again.
void setConfig(Frei0rInstance& instance, const char* line) {
    if (!line || instance.givenLine == line) return;
    instance.givenLine = line;
    if (!*line) return;
    std::vector<std::string> warnings;
    std::string error;
    if (!applySettingsLine(instance.record, line, configName, warnings, error)) {
        report(error + "; the settings are unchanged");
        return;
    }
    for (const std::string& warning : warnings) report("warning: " + warning);
}

constexpr const PixelFormatInfo& frameFormat = passFormat(FormatXrgb8888);

FramePlane plane(const uint32_t* frame, int32_t width) {
    return {reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(frame)), ptrdiff_t{width} * frameFormat.bytesPerPixel};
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
    info->explanation = pluginExplanation.text;
}

LUMAGLIDE_FREI0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (!info || index < 0 || index >= parameterCount) return;
    if (index == configParameter) {
        *info = {configName, F0R_PARAM_STRING, configExplanation};
        return;
    }
    *info = {settingsTable[index - 1].label, F0R_PARAM_DOUBLE, parameterExplanations.of[index - 1].text};
}

// Sizes whose rows or pixels the engine cannot count are refused. Nothing
// is thrown to the host: without memory there is no instance.
LUMAGLIDE_FREI0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        if (!frameFits(frameFormat, width, height)) {
            report("a frame of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is too large");
            return nullptr;
        }
        Frei0rInstance* instance = new Frei0rInstance{};
        instance->width = static_cast<int32_t>(width);
        instance->height = static_cast<int32_t>(height);
        startInstance(instance->record);
        takeDefaultsAsGiven(*instance);
        return instance;
    } catch (const std::exception&) {
        return nullptr;
    }
}

LUMAGLIDE_FREI0R_EXPORT void f0r_destruct(f0r_instance_t instance) { delete instanceOf(instance); }

LUMAGLIDE_FREI0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    Frei0rInstance* in = instanceOf(instance);
    if (!in || !param || index < 0 || index >= parameterCount) return;
    try {
        if (index == configParameter)
            setConfig(*in, *static_cast<const f0r_param_string*>(param));
        else
            setSetting(*in, index - 1, *static_cast<const f0r_param_double*>(param));
    } catch (const std::exception&) {
        // Out of memory for a settings line: it is not taken, and counts as
        // not given.
        in->givenLine.clear();
    }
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
    const FrameView source{frameFormat.code, in->width, in->height, {plane(inframe, in->width)}};
    const FrameView destination{frameFormat.code, in->width, in->height, {plane(outframe, in->width)}};
    processXrgbFrame(in->record, source, destination);
}
