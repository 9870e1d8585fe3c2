// The frei0r plug-in through its exports, loaded as a host loads it: what it
// tells the host, the double parameters both ways, how a change of a
// parameter meets the smoothing, and bad input from the host.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "engine/correction.h"
#include "engine/identity.h"
#include "engine/settings.h"
#include "support/instances.h"

#ifndef LUMAGLIDE_FREI0R_PLUGIN
#error "LUMAGLIDE_FREI0R_PLUGIN must name the plug-in under test"
#endif

namespace lumaglide {
namespace {

// The plug-in's entry points, looked up as a host looks them up.
struct Plugin {
    void* handle = nullptr;
    int (*init)();
    void (*deinit)();
    void (*pluginInfo)(f0r_plugin_info_t*);
    void (*paramInfo)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParam)(f0r_instance_t, f0r_param_t, int);
    void (*getParam)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);

    template <typename F>
    void find(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        ASSERT_NE(f, nullptr) << name;
    }
};

const Plugin& plugin() {
    static Plugin* p = [] {
        auto* q = new Plugin;
        q->handle = dlopen(LUMAGLIDE_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(q->handle, nullptr) << dlerror();
        if (!q->handle) std::abort();
        q->find(q->init, "f0r_init");
        q->find(q->deinit, "f0r_deinit");
        q->find(q->pluginInfo, "f0r_get_plugin_info");
        q->find(q->paramInfo, "f0r_get_param_info");
        q->find(q->construct, "f0r_construct");
        q->find(q->destruct, "f0r_destruct");
        q->find(q->setParam, "f0r_set_param_value");
        q->find(q->getParam, "f0r_get_param_value");
        q->find(q->update, "f0r_update");
        EXPECT_EQ(q->init(), 1);
        return q;
    }();
    return *p;
}

// One plug-in instance of the given size.
class Instance {
public:
    Instance(unsigned width, unsigned height) : handle_(plugin().construct(width, height)) {}
    ~Instance() { plugin().destruct(handle_); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    f0r_instance_t handle() const { return handle_; }
    void set(int index, double value) { plugin().setParam(handle_, &value, index); }
    void setConfig(const char* line) {
        f0r_param_string s = const_cast<char*>(line);
        plugin().setParam(handle_, &s, 0);
    }
    double get(int index) const {
        double value = -1;
        plugin().getParam(handle_, &value, index);
        return value;
    }
    std::string config() const {
        f0r_param_string s = nullptr;
        plugin().getParam(handle_, &s, 0);
        return s ? s : "(null)";
    }
    // The stored settings, read through the saved line.
    std::vector<int32_t> settings() const {
        std::vector<int32_t> values;
        std::string error;
        EXPECT_TRUE(parseSettingsLine(config(), values, error)) << error;
        return values;
    }
    void update(const uint32_t* in, uint32_t* out) { plugin().update(handle_, 0.0, in, out); }

private:
    f0r_instance_t handle_;
};

// Standard error of the calls in between, read back from a file.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    std::string text() {
        std::fflush(stderr);
        std::string s;
        std::rewind(file_);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) s.append(buffer, n);
        return s;
    }
    ~StderrCapture() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::fclose(file_);
    }

private:
    int saved_;
    std::FILE* file_;
};

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Whether the text is whole UTF-8 characters: every lead byte followed by
// as many continuation bytes as it announces, no continuation byte alone.
bool wholeUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        i += length;
    }
    return true;
}

using Frame = std::vector<uint32_t>;

// Dim, low-contrast pixels whose levels drift up by one a frame: a fade
// that stays one scene, so that the smoothing shows.
Frame fadeFrame(int32_t width, int32_t height, int frame) {
    Frame f(static_cast<size_t>(width) * height);
    uint32_t s = 12345;
    for (uint32_t& p : f) {
        s = s * 1664525u + 1013904223u;
        const uint32_t level = 60 + static_cast<uint32_t>(frame) + (s >> 24) % 50;
        p = level | (level + 4) << 8 | (level - 3) << 16 | (s & 0xff000000u);
    }
    return f;
}

FrameView xrgbView(const Frame& f, int32_t width, int32_t height) {
    return {FormatXrgb8888, width, height, {{reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(f.data())), width * 4}}};
}

TEST(Frei0rPlugin, TellsTheHostWhatItIs) {
    f0r_plugin_info_t info{};
    plugin().pluginInfo(&info);
    EXPECT_STREQ(info.name, "lumaglide");
    EXPECT_STREQ(info.author, filterMaker);
    // The description, then that the filter needs every frame in order.
    const std::string explanation = info.explanation;
    EXPECT_EQ(explanation.rfind(filterDescription, 0), 0u) << explanation;
    EXPECT_NE(explanation.find("real_time=1 or -1"), std::string::npos) << explanation;
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_BGRA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    ASSERT_EQ(info.num_params, 1 + settingCount);

    f0r_param_info_t param{};
    plugin().paramInfo(&param, 0);
    EXPECT_STREQ(param.name, "config");
    EXPECT_EQ(param.type, F0R_PARAM_STRING);
    // Each double's description says what 0..1 stands for.
    const char* const explanations[settingCount] = {
        "lowest output level; 0..1 for levels 0..255",
        "highest output level; 0..1 for levels 0..255",
        "per cent of each frame's own mapping taken; 0.01..1 for 1..100 per cent",
        "per cent of change that makes a scene change; 0.01..1 for 1..100 per cent",
        "source level where the curve reaches the maximum; 0..1 for levels 0..255",
        "slope at the curve start, in fiftieths; 0.004..1 for 1..250, slopes 0.02 to 5.00",
        "0 max, 0.5 average, 1 median",
        "source level where the curve's cubic begins; 0..1 for levels 0..255",
        "slope at the curve end, in fiftieths; 0.004..1 for 1..250, slopes 0.02 to 5.00",
    };
    for (int i = 1; i <= settingCount; ++i) {
        plugin().paramInfo(&param, i);
        EXPECT_STREQ(param.name, settingsTable[i - 1].label) << i;
        EXPECT_STREQ(param.explanation, explanations[i - 1]) << i;
        EXPECT_EQ(param.type, F0R_PARAM_DOUBLE) << i;
    }

    Instance inst(32, 16);
    EXPECT_EQ(inst.config(), "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)");
}

// Each setting: a double x gives x times the top of its dialog range,
// rounded, but not less than the bottom; reading gives the setting over the
// top. So an editor's panel that scales the double by the top shows the
// dialog's numbers.
TEST(Frei0rPlugin, DoubleParametersMapOntoTheDialogRanges) {
    struct Case {
        int index;
        int32_t low, high;  // what 0 and 1 give
        double lowRead;     // what reading returns for low
        double middle;      // a value between
        int32_t stored;     // what it gives
        double readBack;    // what reading then returns
    };
    const Case cases[] = {
        {1, 0, 255, 0, 0.5, 128, 128.0 / 255},     // minBrightness: 127.5 rounds up
        {2, 0, 255, 0, 0.25, 64, 64.0 / 255},      // maxBrightness: 63.75
        {3, 1, 100, 0.01, 0.5, 50, 0.5},           // dynamicity
        {4, 1, 100, 0.01, 0.204, 20, 0.2},         // sceneChangeThreshold: 20.4
        {5, 0, 255, 0, 0.4, 102, 102.0 / 255},     // curveEnd
        {6, 1, 250, 0.004, 0.5, 125, 0.5},         // startAngle
        {7, 0, 2, 0, 0.74, 1, 0.5},                // sourceMode: 1.48
        {8, 0, 255, 0, 0.1, 26, 26.0 / 255},       // curveStart: 25.5
        {9, 1, 250, 0.004, 0.75, 188, 188.0 / 250},  // endAngle: 187.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(settingsTable[c.index - 1].name);
        Instance inst(8, 8);
        const struct {
            double given;
            int32_t stored;
            double readBack;
        } steps[] = {
            {1.0, c.high, 1.0}, {0.0, c.low, c.lowRead}, {c.middle, c.stored, c.readBack},
            {0.001, c.low, c.lowRead},  // below the bottom once rounded
            {1.5, c.high, 1.0}, {-0.5, c.low, c.lowRead}, {std::nan(""), c.low, c.lowRead},
        };
        for (const auto& step : steps) {
            inst.set(c.index, step.given);
            EXPECT_EQ(inst.settings()[c.index - 1], step.stored) << "given " << step.given;
            EXPECT_DOUBLE_EQ(inst.get(c.index), step.readBack) << "given " << step.given;
        }
    }

    // A stored value outside 0..top, from a settings line, reads as 0 or 1.
    Instance inst(8, 8);
    inst.setConfig("-5,300,1,100,0,250,7,-20,260");
    const double expected[] = {0, 1, 0.01, 1, 0, 1, 1, 0, 1};
    for (int i = 1; i <= settingCount; ++i) EXPECT_DOUBLE_EQ(inst.get(i), expected[i - 1]) << i;
}

// After a change the next frame either shows its own mapping at once, as a
// new instance would, or goes on from the smoothed state; never anything else.
TEST(Frei0rPlugin, ChangesRestartTheSmoothingAsTheDialogDoes) {
    constexpr int32_t w = 37, h = 11;  // no multiple of 8
    constexpr int before = 3;          // frames before the change
    struct Case {
        const char* what;
        int index;            // 0: config
        double value;         // for 1..9
        const char* line;     // for config
        bool restarts;
    };
    const Case cases[] = {
        {"minimum brightness", 1, 0.1, nullptr, true},
        {"curve end", 5, 0.5, nullptr, true},
        {"source mode", 7, 1.0, nullptr, true},
        {"dynamicity", 3, 0.5, nullptr, false},
        {"scene change threshold", 4, 0.5, nullptr, false},
        {"minimum brightness to its current value", 1, 0.0, nullptr, false},
        {"settings line", 0, 0, "16 235 25 30 60 80 0 20 30", true},
        {"settings line of the current settings", 0, 0, "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)", false},
        {"settings line that changes only dynamicity and threshold", 0, 0, "0 255 50 70 26 50 1 0 50", false},
        {"empty settings line", 0, 0, "", false},
        {"settings line that does not parse", 0, 0, "16 235 x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance inst(w, h);
        FilterInstance carried = test::readyInstance();
        Frame out(w * h);
        for (int i = 0; i < before; ++i) {
            const Frame in = fadeFrame(w, h, i);
            inst.update(in.data(), out.data());
            Frame expected(w * h);
            processXrgbFrame(carried, xrgbView(in, w, h), xrgbView(expected, w, h));
            ASSERT_EQ(out, expected) << "frame " << i;
        }

        {
            StderrCapture quiet;
            if (c.index == 0)
                inst.setConfig(c.line);
            else
                inst.set(c.index, c.value);
        }
        // The engine with the settings the plug-in now holds: once carried on, once new.
        const std::vector<int32_t> now = inst.settings();
        for (int i = 0; i < settingCount; ++i) carried.*settingsTable[i].member = now[i];
        rebuildTargetCurve(carried);
        FilterInstance fresh = test::readyInstance([&](FilterInstance& r) {
            for (int i = 0; i < settingCount; ++i) r.*settingsTable[i].member = now[i];
        });

        const Frame in = fadeFrame(w, h, before);
        Frame goneOn(w * h), restarted(w * h);
        processXrgbFrame(carried, xrgbView(in, w, h), xrgbView(goneOn, w, h));
        processXrgbFrame(fresh, xrgbView(in, w, h), xrgbView(restarted, w, h));
        ASSERT_NE(goneOn, restarted) << "the frames do not show the smoothing";
        inst.update(in.data(), out.data());
        EXPECT_EQ(out, c.restarts ? restarted : goneOn);
    }
}

// A parameter takes effect when the host gives it another value than the one
// it gave last (before any: the default the plug-in reported). GStreamer sets
// every parameter when it starts, config first; MLT sets every parameter
// before every frame.
TEST(Frei0rPlugin, AValueTakesEffectWhenTheHostChangesIt) {
    const char* const line = "16 235 25 30 60 80 0 20 30";
    const char* const other = "20 200 25 30 60 80 0 20 30";
    struct Step {
        int index;  // 0: config
        double value;
        const char* line;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* saved;
    };
    std::vector<Step> gstreamerStart = {{0, 0, line}};
    {
        Instance fresh(8, 8);
        for (int i = 1; i <= settingCount; ++i) gstreamerStart.push_back({i, fresh.get(i), nullptr});
    }
    const Case cases[] = {
        {"config, then every double at its default", gstreamerStart, "Config(16, 235, 25, 30, 60, 80, 0, 20, 30)"},
        {"a double given a new value after config", {{0, 0, line}, {1, 0.1, nullptr}},
         "Config(26, 235, 25, 30, 60, 80, 0, 20, 30)"},
        {"the same config again after a double", {{0, 0, line}, {1, 0.1, nullptr}, {0, 0, line}},
         "Config(26, 235, 25, 30, 60, 80, 0, 20, 30)"},
        {"another config after a double", {{0, 0, line}, {1, 0.1, nullptr}, {0, 0, other}},
         "Config(20, 200, 25, 30, 60, 80, 0, 20, 30)"},
        {"the same double again after config", {{1, 0.1, nullptr}, {0, 0, line}, {1, 0.1, nullptr}},
         "Config(16, 235, 25, 30, 60, 80, 0, 20, 30)"},
        {"a double back to its default after config", {{0, 0, line}, {1, 0.1, nullptr}, {1, 0.0, nullptr}},
         "Config(0, 235, 25, 30, 60, 80, 0, 20, 30)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance inst(8, 8);
        for (const Step& step : c.steps) {
            if (step.index == 0)
                inst.setConfig(step.line);
            else
                inst.set(step.index, step.value);
        }
        EXPECT_EQ(inst.config(), c.saved);
    }

    // MLT: the same config line and a double that contradicts it before every
    // frame. They take effect once; the smoothing then runs on undisturbed.
    constexpr int32_t w = 37, h = 11;
    Instance inst(w, h);
    FilterInstance carried = test::readyInstance([](FilterInstance& r) {
        const int32_t values[] = {26, 235, 25, 30, 60, 80, 0, 20, 30};
        applyConfigArguments(r, values, settingCount);
    });
    for (int i = 0; i < 6; ++i) {
        inst.setConfig(line);
        inst.set(1, 0.1);
        const Frame in = fadeFrame(w, h, i);
        Frame out(w * h), expected(w * h);
        inst.update(in.data(), out.data());
        processXrgbFrame(carried, xrgbView(in, w, h), xrgbView(expected, w, h));
        ASSERT_EQ(out, expected) << "frame " << i;
    }
}

// The command line's rule and messages: seven to nine values, else nothing
// changes and the line is reported once; warnings where the host's rule may
// surprise.
TEST(Frei0rPlugin, SettingsLinesTakeEffectAsOnTheCommandLine) {
    const char* const before = "3 250 11 21 27 51 2 1 51";
    const char* const unchanged = "Config(3, 250, 11, 21, 27, 51, 2, 1, 51)";
    struct Case {
        const char* line;
        const char* saved;
        const char* message;  // the one line on standard error, or null
    };
    const Case cases[] = {
        {"Config(16, 235, 20, 30, 40, 60, 2, 5, 70)", "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)", nullptr},
        {"16,235,20,30,40,60,2,5,70", "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)", nullptr},
        {"16 235 20 30 40 60 2", "Config(16, 235, 20, 30, 40, 60, 2, 0, 0)",
         "lumaglide: warning: config gives 7 values: curveStart and endAngle are set to 0, as the host's script "
         "function does"},
        {"16 235 20 30 40 60 2 5", "Config(16, 235, 20, 30, 40, 60, 2, 0, 0)",
         "lumaglide: warning: config gives 8 values: curveStart and endAngle are set to 0, as the host's script "
         "function does"},
        // dynamicity 0 leaves the record uninitialised: made ready, it has the defaults
        {"16,235,0,30,40,60,2,5,70", "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)",
         "lumaglide: warning: config sets dynamicity 0, which marks the instance uninitialised"},
        {"16 235", unchanged,
         "lumaglide: config takes seven to nine values (minBrightness to endAngle), not 2; the settings are "
         "unchanged"},
        {"16 235 20 30 40 60 2 5 70 1", unchanged,
         "lumaglide: config takes seven to nine values (minBrightness to endAngle), not 10; the settings are "
         "unchanged"},
        {"16,235,abc", unchanged,
         "lumaglide: cannot parse the settings \"16,235,abc\": \"abc\" is not an integer; the settings are "
         "unchanged"},
        {"", unchanged, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Instance inst(8, 8);
        inst.setConfig(before);
        StderrCapture err;
        inst.setConfig(c.line);
        inst.setConfig(c.line);  // given again: nothing new
        EXPECT_EQ(inst.config(), c.saved);
        const std::string text = err.text();
        if (c.message) {
            EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
            EXPECT_EQ(occurrences(text, "\n"), 1) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

TEST(Frei0rPlugin, BadInputDoesNoHarm) {
    constexpr int32_t w = 13, h = 5;
    constexpr size_t guard = 64;
    const Frame in = fadeFrame(w, h, 0);
    const uint32_t marker = 0x5a5a5a5au;

    {
        SCOPED_TRACE("settings lines that do not parse");
        Instance inst(w, h);
        inst.setConfig("16 235 25 30 60 80 0 20 30");
        StderrCapture err;
        for (const char* line : {"16,235,abc", "16,235,abc", "Config(1, 2", "16,,235", "16 235 25 30 60 80 0 20 30",
                                 "16,,235"})
            inst.setConfig(line);
        EXPECT_EQ(inst.config(), "Config(16, 235, 25, 30, 60, 80, 0, 20, 30)");
        const std::string text = err.text();
        EXPECT_EQ(occurrences(text, "lumaglide: cannot parse the settings \"16,235,abc\""), 1) << text;
        EXPECT_EQ(occurrences(text, "\"Config(1, 2\""), 1) << text;
        EXPECT_EQ(occurrences(text, "\"16,,235\""), 2) << text;  // again after a good line
        EXPECT_EQ(occurrences(text, "the settings are unchanged"), 4) << text;
    }
    {
        SCOPED_TRACE("a settings line that the terminal would act on, or that fills it");
        // Escape sequences, a line end and a megabyte: one short printable line.
        std::string line = "16 235 \x1b[2J\r\nrm -rf ~ ";
        line += std::string(1 << 20, '7');
        Instance inst(w, h);
        StderrCapture err;
        inst.setConfig(line.c_str());
        const std::string text = err.text();
        EXPECT_EQ(text.rfind("lumaglide: cannot parse the settings \"16 235 \\x1b[2J\\r\\nrm -rf ~ 777", 0), 0u)
            << text.substr(0, 200);
        EXPECT_LE(text.size(), 300u);
        EXPECT_EQ(occurrences(text, "\n"), 1) << text.substr(0, 200);
        EXPECT_EQ(text.find_first_of("\x1b\r"), std::string::npos) << text.substr(0, 200);
        EXPECT_NE(text.find("the settings are unchanged\n"), std::string::npos) << text.substr(0, 200);
    }
    {
        SCOPED_TRACE("a long line cut between its characters");
        // Two-, three- and four-byte characters, shifted by one to three bytes,
        // so that the cuts after the start and before the end fall on every
        // byte of a character.
        for (const char* character : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xa5"})
            for (int shift = 0; shift < 4; ++shift) {
                std::string word;
                for (int i = 0; i < 100; ++i) word += character;
                const std::string line = "16 235 " + std::string(static_cast<size_t>(shift), 'x') + word +
                                         std::string(static_cast<size_t>(3 - shift), 'y');
                Instance inst(w, h);
                StderrCapture err;
                inst.setConfig(line.c_str());
                const std::string text = err.text();
                EXPECT_TRUE(wholeUtf8(text)) << "shift " << shift << ": " << text;
                EXPECT_EQ(text.rfind("lumaglide: cannot parse the settings \"16 235 " + line.substr(7, 20), 0), 0u)
                    << text;
                EXPECT_NE(text.find(" ... "), std::string::npos) << text;
                EXPECT_NE(text.find(character + std::string(static_cast<size_t>(3 - shift), 'y') +
                                    "\" is not an integer; the settings are unchanged\n"),
                          std::string::npos)
                    << text;
                EXPECT_LE(text.size(), 300u);
            }
    }
    {
        SCOPED_TRACE("no frame");
        Instance inst(w, h);
        Frame out(w * h, marker);
        StderrCapture err;
        inst.update(nullptr, out.data());
        inst.update(nullptr, out.data());
        inst.update(in.data(), nullptr);
        EXPECT_EQ(out, Frame(w * h, marker));
        EXPECT_EQ(occurrences(err.text(), "lumaglide: the host passed no input frame"), 1) << err.text();
        // Nothing was stored: the next frame is the first.
        Instance first(w, h);
        Frame expected(w * h);
        first.update(in.data(), expected.data());
        inst.update(in.data(), out.data());
        EXPECT_EQ(out, expected);
    }
    {
        SCOPED_TRACE("a size of 0: nothing to do, nothing to say");
        const struct {
            unsigned width, height;
        } sizes[] = {{0, 0}, {0, 7}, {7, 0}};
        for (const auto& size : sizes) {
            StderrCapture err;
            Instance inst(size.width, size.height);
            ASSERT_NE(inst.handle(), nullptr);
            uint32_t one = marker;
            inst.update(&one, &one);
            inst.update(nullptr, nullptr);
            EXPECT_EQ(one, marker);
            EXPECT_EQ(err.text(), "") << size.width << "x" << size.height;
        }
    }
    {
        SCOPED_TRACE("sizes whose rows or pixels the engine cannot count");
        const struct {
            unsigned width, height;
            bool accepted;
        } sizes[] = {
            {536870911, 1, true},    // rows of 2^31 - 4 bytes
            {536870912, 1, false},   // rows of 2^31 bytes
            {1, 2147483647, true},   // 2^31 - 1 pixels
            {2147483648u, 0, false}, // no pixels, but a width beyond int32
            {0, 2147483648u, false},
            {46340, 46340, true},    // 2147395600 pixels
            {46341, 46341, false},   // 2147488281 pixels
            {65536, 65536, false},   // 2^32 pixels, 0 in 32 bits
            {4294967295u, 4294967295u, false},
        };
        for (const auto& size : sizes) {
            StderrCapture err;
            f0r_instance_t made = plugin().construct(size.width, size.height);
            EXPECT_EQ(made != nullptr, size.accepted) << size.width << "x" << size.height;
            if (made) plugin().destruct(made);
            const std::string message = "lumaglide: a frame of " + std::to_string(size.width) + "x" +
                                        std::to_string(size.height) + " pixels is too large\n";
            EXPECT_EQ(err.text(), size.accepted ? "" : message);
        }
    }
    {
        SCOPED_TRACE("nothing written past the frame, alpha kept");
        Instance inst(w, h);
        inst.set(1, 0.5);
        Frame out(w * h + guard, marker);
        inst.update(in.data(), out.data());
        EXPECT_NE(out[0], marker);
        EXPECT_EQ(Frame(out.begin() + w * h, out.end()), Frame(guard, marker));
        // The alpha byte passes through.
        for (int i = 0; i < w * h; ++i) ASSERT_EQ(out[i] >> 24, in[i] >> 24) << "pixel " << i;
    }
    {
        SCOPED_TRACE("parameters that do not exist");
        Instance inst(w, h);
        double value = 0.5;
        plugin().setParam(inst.handle(), &value, -1);
        plugin().setParam(inst.handle(), &value, 1 + settingCount);
        plugin().getParam(inst.handle(), &value, 1 + settingCount);
        plugin().setParam(inst.handle(), nullptr, 1);
        EXPECT_EQ(value, 0.5);
        EXPECT_EQ(inst.config(), "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)");
    }
}

}  // namespace
}  // namespace lumaglide
