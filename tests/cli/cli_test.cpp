// The command-line host end to end, through the binary: round trips on
// ffmpeg-made clips against the engine, the settings options, the stats file
// and every error, with the complete frames before it kept; files that must
// not be written refused by identity, outputs left alone by runs that fail
// before their first frame, failing filters, failing writes and memory.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/media.h"
#include "cli/video_io.h"
#include "engine/correction.h"
#include "engine/lifecycle.h"
#include "engine/settings.h"
#include "engine/stream.h"
#include "hostside/host_side.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/process.h"
#include "support/files.h"
#include "support/frames.h"
#include "support/process.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/text.h"
#else
#include <csignal>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace lumaglide {
namespace {

using hostside::HostFrame;
namespace fs = std::filesystem;

#if defined(_WIN32)
const char* const kExe = ".exe";
const char* const kModuleSuffix = ".dll";
#else
const char* const kExe = "";
const char* const kModuleSuffix = ".so";
#endif

std::string binDir() { return platform::executableDirectory(); }
// A test module beside the test, such as refused_module.
std::string testModule(const std::string& name) { return binDir() + name + kModuleSuffix; }

// Each test writes into a folder of its own, made empty when it starts and
// removed when it ends, whatever its result.
std::string& scratchDir() {
    static std::string dir;
    return dir;
}
std::string scratch(const std::string& name) { return scratchDir() + name; }

// A clip that make_clips.sh made, copied into the test's folder on first use:
// a run that writes where it should only read spoils no other test's clip.
std::string clip(const std::string& name) {
    const fs::path copy = fs::u8path(scratch("clips/" + name));
    if (!fs::exists(copy)) {
        fs::create_directories(copy.parent_path());
        fs::copy_file(fs::u8path(binDir() + "../clips/" + name), copy);
    }
    return copy.u8string();
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        scratchDir() = binDir() + "../cli_test_out/" + test->name() + "/";
        fs::remove_all(fs::u8path(scratchDir()));
        fs::create_directories(fs::u8path(scratchDir()));
    }
    void TearDown() override {
        std::error_code e;
        fs::remove_all(fs::u8path(scratchDir()), e);
        fs::remove(fs::u8path(scratchDir()).parent_path().parent_path(), e);  // once it is empty
    }
};

using test::readFile;

void writeFile(const std::string& path, const std::string& content) {
    ASSERT_TRUE(test::writeFile(path, content)) << path;
}

// Sets a variable of this program's environment, which the programs it starts
// inherit; an empty value removes it.
void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    if (*value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

struct Result {
    int code;
    std::string out, err;
    test::Exit exit;
};

// Text output with Windows line ends read as plain ones.
std::string text(std::string s) {
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
    return s;
}

std::string lumaglidePath() { return binDir() + "lumaglide" + kExe; }

// Standard output and error go to scratch files unless the setup names them.
void defaultStreams(test::ProcessSetup& setup) {
    static int run = 0;
    if (setup.stdoutPath.empty() && !setup.pipeStdout) setup.stdoutPath = scratch("stdout" + std::to_string(run));
    if (setup.stderrPath.empty()) setup.stderrPath = scratch("stderr" + std::to_string(run));
    ++run;
}

// Runs lumaglide with the arguments and the setup.
Result lumaglideWith(const std::vector<std::string>& args, test::ProcessSetup setup) {
    defaultStreams(setup);
    const test::Exit exit = test::runProcess(lumaglidePath(), args, setup);
    return {exit.code, readFile(setup.stdoutPath), readFile(setup.stderrPath), exit};
}

Result lumaglide(const std::vector<std::string>& args, const std::string& stdinPath = "") {
    test::ProcessSetup setup;
    setup.stdinPath = stdinPath;
    return lumaglideWith(args, setup);
}

bool exists(const std::string& path) { return fs::exists(fs::u8path(path)); }

// The same file by another spelling: "dir/./name".
std::string respelled(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return path.substr(0, slash + 1) + "./" + path.substr(slash + 1);
}

// The message is on one line, naming the problem, without raw control
// characters (after the notes and warnings, each a line of its own).
void expectOneLineMessage(const Result& r, const std::string& message, const std::string& name) {
    std::string err = text(r.err);
    for (const char* line : {"lumaglide: note: ", "lumaglide: warning: "})
        for (size_t at; (at = err.find(line)) != std::string::npos;) {
            const size_t end = err.find('\n', at);  // none where a limit cut the line
            err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        }
    EXPECT_NE(err.find(message), std::string::npos) << name << ": " << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << name << ": one line: " << err;
    EXPECT_EQ(err.find('\r'), std::string::npos) << name << ": a raw carriage return: " << err;
}

// All complete frames of a stream, as host buffers.
struct Stream {
    cli::FrameReader reader;
    std::vector<HostFrame> frames;
    std::string error;
};

Stream readStream(const std::string& path, int32_t rawWidth = 0, int32_t rawHeight = 0) {
    Stream s;
    const std::string bytes = readFile(path);
    cli::InputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (rawWidth)
        cli::FrameReader::openRawXrgb(in, rawWidth, rawHeight, s.reader);
    else if (!cli::FrameReader::openY4m(in, s.reader, s.error))
        return s;
    while (true) {
        HostFrame frame(s.reader.format(), s.reader.layout(), s.reader.width(), s.reader.height());
        if (s.reader.read(frame, s.error) != cli::ReadResult::Frame) break;
        s.frames.push_back(std::move(frame));
    }
    return s;
}

// The settings lumaglide gives the module for the clips, whose headers say
// XCOLORRANGE=LIMITED, when no settings are given: the limited range's
// brightness limits with the other defaults.
const std::vector<int> limitedDefaults = {16, 235, 10, 20, 26, 50, 1, 0, 50};

// The frames as the engine corrects them, with the script function's
// settings: as the module does, or for the formats it does not take, as a
// stream of their format.
std::vector<HostFrame> engineOutput(std::vector<HostFrame> frames, const std::vector<int>& config) {
    FilterInstance inst{};
    applyConfigArguments(inst, config.data(), static_cast<int>(config.size()));
    const PixelFormatInfo* format = frames.empty() ? nullptr : findFormat(frames[0].format());
    const bool module = !format || format->code == FormatXrgb8888 || format->code == FormatYuv420;
    StreamState stream;
    if (module)
        startInstance(inst);  // as the start callback does
    else
        startStream(inst, stream, *format);
    for (HostFrame& f : frames) {
        HostFrame out = test::likeFrame(f);
        if (module)
            processFrame(inst, test::engineView(f), test::engineView(out));
        else
            processStreamFrame(inst, stream, test::engineView(f), test::engineView(out));
        f = std::move(out);
    }
    return frames;
}

#if !defined(_WIN32)
// The clip's frames as lumaglide gives them with no settings.
std::vector<HostFrame> correctedClip(const std::string& name) {
    const bool raw = name.find(".bgr0") != std::string::npos;
    const Stream in = raw ? readStream(clip(name), 64, 48) : readStream(clip(name));
    return engineOutput(in.frames, raw ? std::vector<int>{} : limitedDefaults);
}
#endif

bool sameFrames(const std::vector<HostFrame>& a, const std::vector<HostFrame>& b, size_t count) {
    if (a.size() < count || b.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
        if (!a[i].sameContent(b[i])) return false;
    return true;
}

// Lines of a text file, and whether it ends with a whole one.
std::vector<std::string> lines(const std::string& text, bool* whole = nullptr) {
    std::vector<std::string> rows;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(text.substr(at, end - at));
    if (whole) *whole = at == text.size();
    return rows;
}

#if !defined(_WIN32)
// Waits, within the time limit, for the file to reach `size` bytes.
bool waitForSize(const std::string& path, size_t size) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(test::timeLimitSeconds);
    while (readFile(path).size() < size) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
#endif

struct RoundTrip {
    std::string clip;  // a path
    int32_t rawWidth, rawHeight;
    std::vector<int> config;
};

// Every kind of stream in and out: XRGB, and YUV4MPEG2 of every colour
// format the filter takes, 4:2:0 under each of its names, 4:2:2 and 4:4:4,
// at 8 bits and deeper, as ffmpeg writes them. The output repeats the
// input's header, and its frames are the engine's: the module's for the
// formats it takes, the engine's stream for the others.
TEST_F(Cli, RoundTripsEqualTheEngine) {
    const std::vector<int> given = {16, 235, 25, 30, 60, 80, 2, 10, 40};
    std::vector<RoundTrip> cases = {
        {clip("even.y4m"), 0, 0, {}}, {clip("odd.y4m"), 0, 0, {}}, {clip("even.y4m"), 0, 0, given},
        {clip("odd.y4m"), 0, 0, given}, {clip("even.bgr0"), 64, 48, {}}, {clip("odd.bgr0"), 33, 17, {}},
        {clip("odd.bgr0"), 33, 17, given},
    };
    // 4:2:0 by its other names, and without a C tag.
    const std::string odd = readFile(clip("odd.y4m"));
    const size_t tag = odd.find(" C420jpeg");
    ASSERT_NE(tag, std::string::npos);
    for (const char* name : {" C420mpeg2", " C420paldv", " C420", ""}) {
        const std::string path = scratch(std::string("named") + name + ".y4m");
        writeFile(path, odd.substr(0, tag) + name + odd.substr(tag + 9));
        cases.push_back({path, 0, 0, {}});
    }
    for (const char* format : {"yuv422p", "yuv444p", "yuv420p9le", "yuv420p10le", "yuv420p12le", "yuv420p14le",
                               "yuv420p16le", "yuv422p10le", "yuv422p12le", "yuv444p10le", "yuv444p16le"}) {
        cases.push_back({clip(std::string("fmt_") + format + ".y4m"), 0, 0, {}});
        cases.push_back({clip(std::string("fmt_") + format + ".y4m"), 0, 0, given});
    }
    int n = 0;
    for (const RoundTrip& c : cases) {
        const std::string out = scratch("roundtrip" + std::to_string(n++) + ".y4m");
        std::vector<std::string> args = {"--quiet"};
        if (c.rawWidth) args.insert(args.end(), {"--raw-xrgb", std::to_string(c.rawWidth) + "x" + std::to_string(c.rawHeight)});
        if (!c.config.empty()) {
            std::string line;
            for (int v : c.config) line += (line.empty() ? "" : ",") + std::to_string(v);
            args.insert(args.end(), {"--config", line});
        }
        args.insert(args.end(), {c.clip, out});
        const Result r = lumaglide(args);
        ASSERT_EQ(r.code, 0) << c.clip << ": " << r.err;

        Stream in = readStream(c.clip, c.rawWidth, c.rawHeight);
        Stream result = readStream(out, c.rawWidth, c.rawHeight);
        ASSERT_TRUE(in.error.empty() && result.error.empty()) << in.error << result.error;
        ASSERT_EQ(in.frames.size(), 14u);
        ASSERT_EQ(result.frames.size(), in.frames.size()) << c.clip;
        EXPECT_EQ(result.reader.streamHeader(), in.reader.streamHeader());
        const std::vector<int>& settings = c.config.empty() && !c.rawWidth ? limitedDefaults : c.config;
        EXPECT_TRUE(sameFrames(result.frames, engineOutput(in.frames, settings), in.frames.size())) << c.clip;
        EXPECT_FALSE(sameFrames(result.frames, in.frames, in.frames.size())) << "the filter changed nothing";
    }
}

TEST_F(Cli, StandardInputAndOutputByDefault) {
    const Result r = lumaglide({"--quiet"}, clip("even.y4m"));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string expected = scratch("expected.y4m");
    ASSERT_EQ(lumaglide({"--quiet", clip("even.y4m"), expected}).code, 0);
    EXPECT_EQ(r.out, readFile(expected));
}

// The settings as --config and each setting's own option give them, over
// the defaults and the limited colour range, and the warnings about what a
// user may not mean (the values still reach the module as given).
TEST_F(Cli, SettingsFormsAndTheirWarnings) {
    const char* const defaults = "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)";
    const char* const given = "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)";
    struct Case {
        std::vector<std::string> args;
        const char* printed;
        std::vector<const char*> warnings;  // the lines on standard error, in order
    };
    const Case cases[] = {
        {{}, defaults, {}},
        {{"--config", defaults}, defaults, {}},
        {{"--config", given}, given, {}},
        {{"--config=Config(16, 235, 20, 30, 40, 60, 2, 5, 70)"}, given, {}},
        {{"--config", "VirtualDub.video.filters.instance[0].Config(16, 235, 20, 30, 40, 60, 2, 5, 70);"}, given, {}},
        {{"--config", "16,235,20,30,40,60,2,5,70"}, given, {}},
        {{"--config", " 16 , 235, 20 ,30,40,60,2,5 , 70 "}, given, {}},
        {{"--config", "16,235,20,30,40,60,2"}, "Config(16, 235, 20, 30, 40, 60, 2, 0, 0)",
         {"warning: --config gives 7 values: curveStart and endAngle are set to 0"}},
        {{"--config", "16,235,20,30,40,60,2,5"}, "Config(16, 235, 20, 30, 40, 60, 2, 0, 0)",
         {"warning: --config gives 8 values: curveStart and endAngle are set to 0"}},
        // dynamicity 0 leaves the instance uninitialised: the start applies the defaults
        {{"--config", "16,235,0,30,40,60,2,5,70"}, defaults,
         {"warning: --config sets dynamicity 0, which marks the instance uninitialised"}},
        // what the dialog could never set
        {{"--config", "-5,300,1,100,0,250,7,-20,260"}, "Config(-5, 300, 1, 100, 0, 250, 7, -20, 260)",
         {"warning: --config sets minBrightness -5, outside the dialog's range 0 to 255",
          "warning: --config sets maxBrightness 300, outside the dialog's range 0 to 255",
          "warning: --config sets sourceMode 7, outside the dialog's range 0 to 2 (0 max, 1 average, 2 median)",
          "warning: --config sets curveStart -20, outside the dialog's range 0 to 255",
          "warning: --config sets endAngle 260, outside the dialog's range 1 to 250"}},
        {{"--config", "200,100,10,20,26,50,1,30,50"}, "Config(200, 100, 10, 20, 26, 50, 1, 30, 50)",
         {"warning: --config sets minBrightness 200 above maxBrightness 100, which the dialog cannot",
          "warning: --config sets curveStart 30 beyond curveEnd 26, which the dialog cannot"}},
        // each setting by name, over the defaults or over --config
        {{"--min-brightness", "16", "--max-brightness=235", "--dynamicity", "20", "--scene-change-threshold", "30",
          "--curve-end", "40", "--start-angle", "60", "--source-mode", "2", "--curve-start", "5", "--end-angle", "70"},
         given, {}},
        {{"--config", given, "--dynamicity", "30", "--dynamicity", "40"}, "Config(16, 235, 40, 30, 40, 60, 2, 5, 70)",
         {}},
        {{"--config", "16,235,20,30,40,60,2", "--end-angle", "30"}, "Config(16, 235, 20, 30, 40, 60, 2, 0, 30)", {}},
        {{"--source-mode", "3"}, "Config(0, 255, 10, 20, 26, 50, 3, 0, 50)",
         {"warning: --source-mode sets sourceMode 3, outside the dialog's range 0 to 2"}},
        // the warnings name every option that gave the values; equal limits are what the dialog sets too
        {{"--config", "16,235,10,30,40,60,7", "--max-brightness", "300", "--curve-end", "0"},
         "Config(16, 300, 10, 30, 0, 60, 7, 0, 0)",
         {"warning: --config with --max-brightness, --curve-end gives 7 values",
          "warning: --config with --max-brightness, --curve-end sets maxBrightness 300, outside",
          "warning: --config with --max-brightness, --curve-end sets sourceMode 7, outside"}},
        {{"--min-brightness", "100", "--max-brightness", "100", "--curve-start", "26"},
         "Config(100, 100, 10, 20, 26, 50, 1, 26, 50)", {}},
        // the limited range fills the brightness limits the settings do not give
        {{"--range", "limited"}, "Config(16, 235, 10, 20, 26, 50, 1, 0, 50)",
         {"note: limited colour range (--range limited): minimum and maximum brightness 16 and 235"}},
        {{"--range=limited", "--max-brightness", "240"}, "Config(16, 240, 10, 20, 26, 50, 1, 0, 50)",
         {"note: limited colour range (--range limited): minimum and maximum brightness 16 and 240"}},
        {{"--range", "limited", "--config", given}, given, {}},
        // the checks hold for what the module gets: one limit given, the other the range's
        {{"--range", "limited", "--min-brightness", "250"}, "Config(250, 235, 10, 20, 26, 50, 1, 0, 50)",
         {"note: limited colour range (--range limited): minimum and maximum brightness 250 and 235",
          "warning: the limited colour range (--range limited) sets minBrightness 250 above maxBrightness 235"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--print-config");
        const Result r = lumaglide(args);
        const std::string name = c.args.empty() ? "no settings" : c.args.back();
        EXPECT_EQ(r.code, 0) << name << ": " << r.err;
        EXPECT_EQ(text(r.out), std::string(c.printed) + "\n") << name;
        // Apart from the kernels' warning, which a forced set the CPU refuses adds.
        std::vector<std::string> err = lines(text(r.err));
        err.erase(std::remove_if(err.begin(), err.end(),
                                 [](const std::string& l) { return l.find("warning: kernels:") != std::string::npos; }),
                  err.end());
        ASSERT_EQ(err.size(), c.warnings.size()) << name << ": " << r.err;
        for (size_t i = 0; i < err.size(); ++i) EXPECT_NE(err[i].find(c.warnings[i]), std::string::npos) << err[i];
    }
}

// A YUV4MPEG2 header's colour range decides the brightness limits unless the
// settings or --range do; raw XRGB is full range.
TEST_F(Cli, ColourRangeOfTheInput) {
    const std::string even = readFile(clip("even.y4m"));
    const std::string header = even.substr(0, even.find('\n'));
    const std::string body = even.substr(header.size());
    const std::string full = header.substr(0, header.find(" XCOLORRANGE")) + " XCOLORRANGE=FULL";
    const std::string none = header.substr(0, header.find(" XCOLORRANGE"));
    writeFile(scratch("full.y4m"), full + body);
    writeFile(scratch("none.y4m"), none + body);
    const std::vector<int> fullDefaults = {0, 255, 10, 20, 26, 50, 1, 0, 50};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::vector<int> settings;  // what the module must have had
        bool noted;
    };
    const Case cases[] = {
        {"limited header", {}, clip("even.y4m"), limitedDefaults, true},
        {"full header", {}, scratch("full.y4m"), fullDefaults, false},
        {"no range in the header", {}, scratch("none.y4m"), fullDefaults, false},
        {"--range full over the header", {"--range", "full"}, clip("even.y4m"), fullDefaults, false},
        {"--range limited over the header", {"--range", "limited"}, scratch("full.y4m"), limitedDefaults, true},
        {"the settings over the header", {"--config", "0,255,10,20,26,50,1,0,50"}, clip("even.y4m"), fullDefaults,
         false},
        {"one limit given", {"--min-brightness", "8"}, clip("even.y4m"), {8, 235, 10, 20, 26, 50, 1, 0, 50}, true},
        {"raw XRGB", {"--raw-xrgb", "64x48"}, clip("even.bgr0"), fullDefaults, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {c.input, scratch("range_out.y4m")});
        const Result r = lumaglide(args);
        ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("note: limited colour range") != std::string::npos, c.noted) << c.name << ": " << r.err;
        const bool raw = !c.args.empty() && c.args[0] == "--raw-xrgb";
        const Stream in = raw ? readStream(c.input, 64, 48) : readStream(c.input);
        const Stream out = raw ? readStream(scratch("range_out.y4m"), 64, 48) : readStream(scratch("range_out.y4m"));
        EXPECT_TRUE(sameFrames(out.frames, engineOutput(in.frames, c.settings), in.frames.size())) << c.name;
    }
}

TEST_F(Cli, StatsHaveOneRowPerFrame) {
    const std::string stats = scratch("stats.csv");
    const Result r = lumaglide({"--quiet", "--stats", stats, clip("even.y4m"), scratch("stats_out.y4m")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string csv = readFile(stats);
    std::vector<std::string> rows;
    for (size_t at = 0, end; (end = csv.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(csv.substr(at, end - at));
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0], "frame,low_level,high_level,source_level,scene_difference,scene_change,black_level,gain");
    EXPECT_EQ(rows[1].rfind("1,", 0), 0u);
    EXPECT_NE(rows[1].find(",100.000000,1,"), std::string::npos) << rows[1];
    int changes = 0;
    for (size_t i = 2; i < rows.size(); ++i) changes += rows[i].find(",1,", rows[i].find('.')) != std::string::npos;
    EXPECT_GE(changes, 1) << "the hard cut is a scene change";
}

TEST_F(Cli, HelpAndVersion) {
    Result r = lumaglide({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("usage: lumaglide"), std::string::npos);
    for (const SettingInfo& setting : settingsTable) {
        std::string option = "--";
        for (const char* c = setting.name; *c; ++c)
            option += *c >= 'A' && *c <= 'Z' ? std::string("-") + static_cast<char>(*c - 'A' + 'a') : std::string(1, *c);
        EXPECT_NE(r.out.find(option + " N"), std::string::npos) << option;
    }
    r = lumaglide({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("lumaglide ", 0), 0u);
}

// The kernel set in use, as LUMAGLIDE_KERNELS forces it, and the CPU's
// features it goes by, on --version and, for a name that is no set, as a
// warning on every run.
TEST_F(Cli, VersionNamesTheKernelSet) {
    struct Case {
        const char* request;
        const char* shown;
        bool warned;
    };
    const Case cases[] = {
        {"reference", "kernels: reference\n", false},
        {"fastest", "kernels: LUMAGLIDE_KERNELS=fastest names no kernel set (reference", true},
    };
    for (const Case& c : cases) {
        setEnvironment("LUMAGLIDE_KERNELS", c.request);
        const Result version = lumaglide({"--version"});
        const Result run = lumaglide({"--print-config"});
        setEnvironment("LUMAGLIDE_KERNELS", "");
        EXPECT_EQ(version.code, 0) << c.request;
        EXPECT_NE(text(version.out).find(c.shown), std::string::npos) << c.request << ": " << version.out;
        EXPECT_NE(text(version.out).find("\ncpu: "), std::string::npos) << "the CPU's features: " << version.out;
        EXPECT_EQ(run.err.find("warning: kernels:") != std::string::npos, c.warned) << c.request << ": " << run.err;
    }
}

TEST_F(Cli, ProgressOnRequest) {
    Result r = lumaglide({"--progress", clip("even.y4m"), scratch("progress.y4m")});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("frame 14"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;
}

TEST_F(Cli, ErrorsNameTheProblemAndKeepCompleteFrames) {
    const std::string even = readFile(clip("even.y4m"));
    ASSERT_FALSE(even.empty());
    writeFile(scratch("truncated.y4m"), even.substr(0, even.size() - 100));
    writeFile(scratch("badheader.y4m"), "YUV4MPEG2 W64 Hx48 C420\nFRAME\n");
    writeFile(scratch("c420p8.y4m"), "YUV4MPEG2 W64 H48 C420p8\nFRAME\n");
    writeFile(scratch("monojunk.y4m"), "YUV4MPEG2 W64 H48 Cmono\r\x01x\nFRAME\n");
    writeFile(scratch("c420p17.y4m"), "YUV4MPEG2 W64 H48 C420p17\nFRAME\n");
    writeFile(scratch("notY4m.y4m"), "RIFF....AVI \n");
    writeFile(scratch("empty.y4m"), "");
    writeFile(scratch("badframe.y4m"), even.substr(0, even.find("FRAME", 10)) + "FRAMX\n");
    std::string twoThenBad = even;
    const size_t third = [&] {
        size_t at = 0;
        for (int i = 0; i < 3; ++i) at = twoThenBad.find("FRAME", at + 1);
        return at;
    }();
    twoThenBad[third + 4] = 'X';
    writeFile(scratch("twothenbad.y4m"), twoThenBad);
    const std::string frame = even.substr(even.find('\n') + 1);  // FRAME line and the first frame's bytes
    writeFile(scratch("longheader.y4m"), "YUV4MPEG2 W64 H48 X" + std::string(5000, 'a') + "\n" + frame);
    writeFile(scratch("crlf.y4m"), "YUV4MPEG2 W64 H48\r\n" + frame);
    writeFile(scratch("crlfframe.y4m"), "YUV4MPEG2 W64 H48\nFRAME\r\n" + frame.substr(6));
    writeFile(scratch("rate.y4m"), "YUV4MPEG2 W64 H48 F25\n" + frame);
    writeFile(scratch("rate0.y4m"), "YUV4MPEG2 W64 H48 F25:0\n" + frame);
    writeFile(scratch("interlacing.y4m"), "YUV4MPEG2 W64 H48 Iz\n" + frame);
    writeFile(scratch("aspect.y4m"), "YUV4MPEG2 W64 H48 A1\n" + frame);
    writeFile(scratch("extension.y4m"), "YUV4MPEG2 W64 H48 X\n" + frame);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* message;
        size_t framesKept;
        int32_t rawWidth = 0, rawHeight = 0;
    };
    const Case cases[] = {
        {"unreadable", {"no-such-file.y4m"}, 1, "cannot read no-such-file.y4m", 0},
        {"malformed header", {scratch("badheader.y4m")}, 1, "malformed YUV4MPEG2 header", 0},
#if !defined(_WIN32)  // no ffmpeg.exe under Wine here
        {"not y4m, which ffmpeg cannot read either", {scratch("notY4m.y4m")}, 1,
         "ffmpeg failed to decode INPUT: ", 0},
#endif
        {"not y4m without ffmpeg", {"--ffmpeg", scratch("no-ffmpeg"), scratch("notY4m.y4m")}, 1,
         "INPUT is not a YUV4MPEG2 stream: decoding it needs ffmpeg, and ", 0},
        {"empty", {scratch("empty.y4m")}, 1, "the input is empty", 0},
        {"malformed frame header", {scratch("badframe.y4m")}, 1, "malformed frame header before frame 1", 0},
        {"bad third frame header", {scratch("twothenbad.y4m")}, 1, "malformed frame header before frame 3", 2},
        {"mono", {clip("mono.y4m")}, 1,
         "unsupported colour format Cmono (monochrome): the filter takes 4:2:0, 4:2:2 and 4:4:4 at 8 to 16 bits; "
         "decode it with ffmpeg -f yuv4mpegpipe -pix_fmt yuv420p",
         0},
        {"16-bit mono", {clip("mono16.y4m")}, 1, "unsupported colour format Cmono16 (16-bit monochrome): ", 0},
        {"mono with control bytes", {scratch("monojunk.y4m")}, 1,
         "unsupported colour format Cmono\\r\\x01x (monochrome): ", 0},
        {"4:1:1", {clip("c411.y4m")}, 1, "unsupported colour format C411 (4:1:1): ", 0},
        {"4:4:4 with alpha", {clip("c444alpha.y4m")}, 1, "unsupported colour format C444alpha (4:4:4 with alpha): ",
         0},
        {"8 bits as a depth", {scratch("c420p8.y4m")}, 1, "unsupported colour format C420p8: ", 0},
        {"17 bits", {scratch("c420p17.y4m")}, 1, "unsupported colour format C420p17: ", 0},
        {"truncated last frame", {scratch("truncated.y4m")}, 1, "truncated frame 14", 13},
        {"raw size does not divide", {"--raw-xrgb", "64x47", clip("even.bgr0")}, 1,
         "truncated frame 15: 3584 of 12032 bytes (the input size is not a whole number of 64x47 XRGB frames)",
         14, 64, 47},
        {"module missing", {"--module", "no-such-module.vdf", clip("even.y4m")}, 1, "cannot load module", 0},
        {"module refused", {"--module", binDir() + "refused_module" + (kExe[0] ? ".dll" : ".so"), clip("even.y4m")},
         1, "outside the host's 4..17", 0},
        {"config does not parse", {"--config", "Config(1, two)", clip("even.y4m")}, 2, "\"two\" is not an integer", 0},
        {"config beyond 32 bits", {"--config", "1,4294967296", clip("even.y4m")}, 2, "not a 32-bit integer", 0},
        {"config below 32 bits", {"--config", "-2147483649,255,10,20,26,50,1,0,50", clip("even.y4m")}, 2,
         "\"-2147483649\" is not a 32-bit integer", 0},
        {"setting below 32 bits", {"--min-brightness", "-99999999999999999999", clip("even.y4m")}, 2,
         "--min-brightness takes one integer, not \"-99999999999999999999\"", 0},
        {"setting of two values", {"--end-angle=3,4", clip("even.y4m")}, 2, "--end-angle takes one integer", 0},
        {"flag with a value", {"--quiet=yes", clip("even.y4m")}, 2, "--quiet takes no value", 0},
        {"bad range", {"--range", "tv", clip("even.y4m")}, 2, "--range takes full, limited or auto, not \"tv\"", 0},
        {"config without parenthesis", {"--config", "Config(1, 2", clip("even.y4m")}, 2, "expected Config(...)", 0},
        {"config of six values", {"--config", "1,2,3,4,5,6", clip("even.y4m")}, 2,
         "--config takes seven to nine values (minBrightness to endAngle), not 6", 0},
        {"config of ten values", {"--config", "1,2,3,4,5,6,7,8,9,10", clip("even.y4m")}, 2,
         "--config takes seven to nine values", 0},
        {"config without values", {"--config", "Config()", clip("even.y4m")}, 2, "--config takes seven to nine values",
         0},
        {"empty --stats", {"--stats", "", clip("even.y4m")}, 2, "--stats needs a path, not an empty one", 0},
        {"empty --module", {"--module", "", clip("even.y4m")}, 2, "--module needs a path, not an empty one", 0},
        {"empty raw input", {"--raw-xrgb", "64x48", scratch("empty.y4m")}, 1, "the input is empty: no raw XRGB frame",
         0},
        {"header over 4096 bytes", {scratch("longheader.y4m")}, 1,
         "malformed YUV4MPEG2 header: the header line is longer than 4096 bytes", 0},
        {"folder as INPUT", {scratch("")}, 1, "cannot read", 0},
        {"CRLF header", {scratch("crlf.y4m")}, 1, "malformed YUV4MPEG2 header: the line ends in a carriage return", 0},
        {"CRLF frame header", {scratch("crlfframe.y4m")}, 1,
         "malformed frame header before frame 1 (it ends in a carriage return)", 0},
        {"frame rate without ratio", {scratch("rate.y4m")}, 1, "bad frame rate (Fn:d, or F0:0 for unknown): \"F25\"", 0},
        {"frame rate n:0", {scratch("rate0.y4m")}, 1, "bad frame rate (Fn:d, or F0:0 for unknown): \"F25:0\"", 0},
        {"interlacing", {scratch("interlacing.y4m")}, 1, "bad interlacing (Ip, It, Ib, Im or I?): \"Iz\"", 0},
        {"pixel aspect", {scratch("aspect.y4m")}, 1, "bad pixel aspect (An:d, or A0:0 for unknown): \"A1\"", 0},
        {"empty extension tag", {scratch("extension.y4m")}, 1, "bad extension tag (X followed by printable text): \"X\"",
         0},
        {"bad raw size", {"--raw-xrgb", "64by48", clip("even.bgr0")}, 2, "--raw-xrgb takes WxH", 0},
        {"unknown option", {"--brighter"}, 2, "unknown option --brighter", 0},
        {"unknown option on two lines", {"--bright\ner"}, 2, "unknown option --bright\\ner", 0},
        {"same file", {clip("even.y4m"), clip("even.y4m")}, 1, "INPUT and OUTPUT are the same file", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = scratch("error" + std::to_string(n++) + ".y4m");
        std::remove(out.c_str());
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::string(c.name) != "same file") args.push_back(out);
        const Result r = lumaglide(args);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
        expectOneLineMessage(r, c.message, c.name);
        if (c.framesKept > 0) {
            Stream kept = readStream(out, c.rawWidth, c.rawHeight);
            EXPECT_TRUE(kept.error.empty()) << c.name << ": nothing partial: " << kept.error;
            EXPECT_EQ(kept.frames.size(), c.framesKept) << c.name;
            Stream in = c.rawWidth ? readStream(clip("even.bgr0"), c.rawWidth, c.rawHeight)
                                   : readStream(clip("even.y4m"));
            EXPECT_TRUE(sameFrames(kept.frames, engineOutput(in.frames, c.rawWidth ? std::vector<int>{} : limitedDefaults),
                                   c.framesKept))
                << c.name;
        }
    }
    EXPECT_EQ(readFile(clip("even.y4m")), even) << "the input is never touched";
}


// Files a run may not write: INPUT, the loaded module, OUTPUT and the stats
// file, each by path (any spelling, a hard or symbolic link) or through
// standard input or output, pipes too. Refused before anything is written:
// every file stays as it was, and none is left that the run made. Each run
// is bounded, so that a broken check cannot write without end.
TEST_F(Cli, SameFilesAreRefusedBeforeAnythingIsWritten) {
    const std::string y4m = scratch("same.y4m"), raw = scratch("same.bgr0"), link = scratch("same_link.y4m"),
                      out = scratch("same_out.y4m"), fresh = scratch("same_new.y4m"),
                      module = scratch(std::string("same_module") + kModuleSuffix), piped = scratch("same_stdout"),
                      dangling = scratch("same_dangling.y4m");
    const std::string y4mContent = readFile(clip("even.y4m")), rawContent = readFile(clip("even.bgr0")),
                      moduleContent = readFile(hostside::defaultModulePath());
    ASSERT_FALSE(y4mContent.empty() || rawContent.empty() || moduleContent.empty());
    writeFile(y4m, y4mContent);
    fs::create_hard_link(fs::u8path(y4m), fs::u8path(link));
#if !defined(_WIN32)
    fs::create_symlink(fs::u8path(fresh), fs::u8path(dangling));
#endif

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdinFrom, stdoutAppendsTo;
        const char* message;
        bool pipeIn = false, pipeOut = false;  // standard input, output from and to this test
    };
    const std::string in = clip("even.y4m");
    const std::vector<Case> cases = {
        {"--stats names INPUT", {"--stats", y4m, y4m, out}, "", "", "INPUT and the --stats file are the same file"},
        {"--stats names INPUT otherwise", {"--stats", respelled(y4m), y4m, out}, "", "",
         "INPUT and the --stats file are the same file"},
        {"--stats names raw INPUT", {"--raw-xrgb", "64x48", "--stats", raw, raw, out}, "", "",
         "INPUT and the --stats file are the same file"},
        {"--stats names OUTPUT", {"--stats", out, in, out}, "", "", "OUTPUT and the --stats file are the same file"},
        {"--stats and OUTPUT name one new file", {"--stats", respelled(fresh), in, fresh}, "", "",
         "OUTPUT and the --stats file are the same file"},
        {"OUTPUT is a hard link to INPUT", {y4m, link}, "", "", "INPUT and OUTPUT are the same file"},
        {"standard input is OUTPUT", {"-", y4m}, y4m, "", "INPUT (standard input) and OUTPUT are the same file"},
        {"standard output appends to INPUT", {"--raw-xrgb", "64x48", raw, "-"}, "", raw,
         "INPUT and OUTPUT (standard output) are the same file"},
        {"OUTPUT is the module", {"--module", module, in, module}, "", "", "the module and OUTPUT are the same file"},
        {"--stats names the module", {"--module", module, "--stats", module, in, out}, "", "",
         "the module and the --stats file are the same file"},
        {"standard output appends to the module", {"--module", module, in, "-"}, "", module,
         "the module and OUTPUT (standard output) are the same file"},
        {"--stats - with OUTPUT -", {"--stats", "-", in, "-"}, "", piped,
         "OUTPUT and the --stats file are both standard output"},
#if defined(_WIN32)
        // Windows drops trailing dots and spaces, and ignores case.
        {"--stats with a trailing dot", {"--stats", fresh + ".", in, fresh}, "", "",
         "OUTPUT and the --stats file are the same file"},
        {"--stats with a trailing space", {"--stats", fresh + " ", in, fresh}, "", "",
         "OUTPUT and the --stats file are the same file"},
        {"--stats in other case", {"--stats", scratch("SAME_NEW.Y4M"), in, fresh}, "", "",
         "OUTPUT and the --stats file are the same file"},
#else
        {"OUTPUT a dangling link to the --stats file", {"--stats", fresh, in, dangling}, "", "",
         "OUTPUT and the --stats file are the same file"},
        {"--stats /dev/stdout beside OUTPUT - on a pipe", {"--stats", "/dev/stdout", in, "-"}, "", "",
         "OUTPUT (standard output) and the --stats file are the same file", false, true},
        {"OUTPUT /dev/stdin on a pipe", {"-", "/dev/stdin"}, "", "",
         "INPUT (standard input) and OUTPUT are the same file", true, false},
#endif
    };
    for (const Case& c : cases) {
        writeFile(y4m, y4mContent);  // the link follows: same file
        writeFile(raw, rawContent);
        writeFile(out, "keep me");
        writeFile(module, moduleContent);
        writeFile(piped, "");
        fs::remove(fs::u8path(fresh));
        test::ProcessSetup setup;
#if !defined(_WIN32)
        setup.fileSizeLimit = 1 << 20;
#endif
        setup.stdinPath = c.stdinFrom;
        setup.pipeStdin = c.pipeIn;
        setup.pipeStdout = c.pipeOut;
        if (!c.stdoutAppendsTo.empty()) {
            setup.stdoutPath = c.stdoutAppendsTo;
            setup.appendStdout = true;
        }
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        defaultStreams(setup);
        test::Process p(lumaglidePath(), args, setup);
        if (c.pipeIn) p.feed(y4mContent);
        p.closeInput();
        const std::string fromPipe = p.readOutput(1 << 20);
        const test::Exit exit = p.wait();
        const Result r{exit.code, readFile(setup.stdoutPath), readFile(setup.stderrPath), exit};
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        expectOneLineMessage(r, c.message, c.name);
        EXPECT_EQ(fromPipe, "") << c.name;
        EXPECT_EQ(readFile(y4m), y4mContent) << c.name;
        EXPECT_EQ(readFile(raw), rawContent) << c.name;
        EXPECT_EQ(readFile(out), "keep me") << c.name;
        EXPECT_EQ(readFile(module), moduleContent) << c.name;
        EXPECT_EQ(readFile(piped), "") << c.name;
        EXPECT_FALSE(exists(fresh)) << c.name << ": made and left";
    }
}

// A character device may be named twice: writing it reaches no other use.
TEST_F(Cli, ADeviceMayBeNamedTwice) {
#if defined(_WIN32)
    const std::string device = "NUL";
#else
    const std::string device = "/dev/null";
#endif
    const Result r = lumaglide({"--quiet", "--stats", device, clip("even.y4m"), device});
    EXPECT_EQ(r.code, 0) << r.err;
}

#if !defined(_WIN32)
// A name made after the run has started, between its first check and the
// opening of OUTPUT, is checked on what is opened: a link to the loaded
// module is refused, and the module stays whole.
TEST_F(Cli, AFileMadeWhileTheRunStartsIsChecked) {
    const std::string module = scratch(std::string("race_module") + kModuleSuffix), out = scratch("race_out.y4m");
    const std::string moduleContent = readFile(hostside::defaultModulePath()), even = readFile(clip("even.y4m"));
    writeFile(module, moduleContent);
    test::ProcessSetup setup;
    setup.pipeStdin = true;
    defaultStreams(setup);
    test::Process p(lumaglidePath(), {"--quiet", "--module", module, "-", out}, setup);
    const size_t header = even.find('\n') + 1;
    p.feed(even.substr(0, header + 100));
    // The run reads its input only after its first check of the names.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(test::timeLimitSeconds);
    while (p.unreadInput() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(p.unreadInput(), 0u) << "the run never read its input";
    fs::create_symlink(fs::u8path(module), fs::u8path(out));
    p.feed(even.substr(header + 100));
    p.closeInput();
    const test::Exit exit = p.wait();
    EXPECT_EQ(exit.code, 1) << "signal " << exit.signal;
    EXPECT_NE(readFile(setup.stderrPath).find("the module and OUTPUT are the same file"), std::string::npos)
        << readFile(setup.stderrPath);
    EXPECT_EQ(readFile(module), moduleContent);
}
#endif

// Runs that fail before their first frame is written leave an existing OUTPUT
// and stats file as they were; none is created.
TEST_F(Cli, ARunFailingBeforeItsFirstFrameLeavesTheOutputs) {
    const std::string even = readFile(clip("even.y4m"));
    const std::string header = even.substr(0, even.find('\n') + 1);
    writeFile(scratch("noframe_badframe.y4m"), header + "FRAMX\n" + std::string(4608, '\x10'));
    writeFile(scratch("noframe_short.y4m"), header + "FRAME\n" + std::string(100, '\x10'));
    writeFile(scratch("noframe_none.y4m"), header + "FRAME\n");
    const std::string failing = testModule("failing_module");

    struct Case {
        const char* name;
        std::vector<std::string> args;  // with OUTPUT, or OUTPUT follows
        std::string message;
        bool stats;  // with --stats (the Lumaglide module only)
    };
    const std::vector<Case> cases = {
        {"malformed first frame header", {scratch("noframe_badframe.y4m")}, "malformed frame header before frame 1",
         true},
        {"truncated first frame", {scratch("noframe_short.y4m")}, "truncated frame 1: 100 of 4608 bytes", true},
        {"first frame without bytes", {scratch("noframe_none.y4m")}, "truncated frame 1: 0 of 4608 bytes", true},
        {"startProc fails", {"--module", failing, "--config", "1,0,7,0,0,0,0,0,0", clip("even.y4m")},
         "the filter failed to start: its startProc returned 7", false},
        {"runProc fails on frame 1", {"--module", failing, "--config", "2,1,9,0,0,0,0,0,0", clip("even.y4m")},
         "the filter failed on frame 1: its runProc returned 9", false},
        {"OUTPUT cannot be opened", {clip("even.y4m"), scratch("no-such-folder/out.y4m")},
         "cannot write " + scratch("no-such-folder/out.y4m"), true},
    };
    const std::string out = scratch("noframe_out.y4m"), stats = scratch("noframe_stats.csv"),
                      fresh = scratch("noframe_new.y4m");
    for (const Case& c : cases) {
        for (const bool existing : {true, false}) {
            writeFile(out, "keep me");
            writeFile(stats, "keep these stats");
            std::filesystem::remove(std::filesystem::u8path(fresh));
            std::vector<std::string> args = {"--quiet"};
            if (c.stats) args.insert(args.end(), {"--stats", existing ? stats : fresh + ".csv"});
            args.insert(args.end(), c.args.begin(), c.args.end());
            if (c.args.size() < 2 || c.args.back().find("no-such-folder") == std::string::npos)
                args.push_back(existing ? out : fresh);
            const Result r = lumaglide(args);
            EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
            expectOneLineMessage(r, c.message, c.name);
            EXPECT_EQ(readFile(out), "keep me") << c.name;
            EXPECT_EQ(readFile(stats), "keep these stats") << c.name;
            EXPECT_FALSE(exists(fresh) || exists(fresh + ".csv")) << c.name << ": created";
        }
    }
}

// A header may declare frames of up to 65536 x 65536 pixels (6 GB for 4:2:0);
// memory is taken as frames come, and only what they fill: a truncated first
// frame costs about what it holds, and memory that runs out is the one-line
// error. Under a limit on the address space (POSIX) a run that allocated
// early would die.
TEST_F(Cli, HugeFramesCostOnlyWhatComes) {
    const std::string header = "YUV4MPEG2 W65536 H65536 F25:1\n";
    writeFile(scratch("huge_header.y4m"), header);
    writeFile(scratch("huge_frame.y4m"), header + "FRAME\n" + std::string(100, '\x10'));
    const std::string large = "YUV4MPEG2 W16384 H16384\nFRAME\n";
    writeFile(scratch("large_cut.y4m"), large + std::string(37 - large.size(), '\x10'));
    struct Case {
        const char* name;
        const char* input;
        int code;
        const char* message;  // null: none
        bool needsLimit;      // only meaningful where the address space can be limited
        int64_t maxResidentMiB;  // POSIX: at most this much memory at its peak; 0 for no bound
    };
    const Case cases[] = {
        {"header only", "huge_header.y4m", 0, nullptr, false, 0},
        {"a frame that does not fit", "huge_frame.y4m", 1,
         "not enough memory for frames of 65536x65536 (6442450944 bytes each)", true, 0},
        {"a large frame cut short", "large_cut.y4m", 1, "truncated frame 1: 7 of 402653184 bytes", false, 200},
    };
    const std::string out = scratch("huge_out.y4m");
    for (const Case& c : cases) {
        test::ProcessSetup setup;
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (c.needsLimit) continue;  // no address-space limit (or the sanitizer reserves beyond any)
#else
        if (c.needsLimit)
            setup.inChild = [] {
                const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
                setrlimit(RLIMIT_AS, &limit);
            };
#endif
        writeFile(out, "keep me");
        const Result r = lumaglideWith({"--quiet", scratch(c.input), out}, setup);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // The child's peak counts the pages it shared with this process
        // until it started the program, so the bound holds only where this
        // process is small: not under a sanitizer's shadow memory.
        if (c.maxResidentMiB) {
            EXPECT_LE(r.exit.maxResidentKiB, c.maxResidentMiB * 1024) << c.name;
        }
#endif
        if (c.message) {
            expectOneLineMessage(r, c.message, c.name);
            EXPECT_EQ(readFile(out), "keep me") << c.name;
        } else {
            EXPECT_EQ(r.err, "") << c.name;
            EXPECT_EQ(readFile(out), header) << c.name;
        }
    }
}

// A filter that reports failure stops the run: exit 1 with a message, the
// frames completed before it kept (the failing module copies its frames).
TEST_F(Cli, AFailingFilterStopsTheRunKeepingTheFramesBefore) {
    const std::string failing = testModule("failing_module");
    struct Case {
        const char* name;
        const char* config;
        bool raw;
        const char* message;
        size_t framesKept;  // 0: OUTPUT not written at all
    };
    const Case cases[] = {
        {"startProc", "1,0,7,0,0,0,0,0,0", false, "the filter failed to start: its startProc returned 7", 0},
        {"runProc on frame 1", "2,1,-1,0,0,0,0,0,0", false, "the filter failed on frame 1: its runProc returned -1", 0},
        {"runProc on frame 3", "2,3,1,0,0,0,0,0,0", false, "the filter failed on frame 3: its runProc returned 1", 2},
        {"runProc on raw frame 5", "2,5,1,0,0,0,0,0,0", true, "the filter failed on frame 5: its runProc returned 1", 4},
        {"endProc", "3,0,2,0,0,0,0,0,0", false, "the filter failed to end: its endProc returned 2", 14},
    };
    const std::string out = scratch("failing_out.y4m");
    for (const Case& c : cases) {
        std::filesystem::remove(std::filesystem::u8path(out));
        std::vector<std::string> args = {"--quiet", "--module", failing, "--config", c.config};
        if (c.raw) args.insert(args.end(), {"--raw-xrgb", "64x48"});
        args.insert(args.end(), {clip(c.raw ? "even.bgr0" : "even.y4m"), out});
        const Result r = lumaglide(args);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        expectOneLineMessage(r, c.message, c.name);
        if (c.framesKept == 0) {
            EXPECT_FALSE(exists(out)) << c.name;
            continue;
        }
        const Stream kept = c.raw ? readStream(out, 64, 48) : readStream(out);
        const Stream in = c.raw ? readStream(clip("even.bgr0"), 64, 48) : readStream(clip("even.y4m"));
        EXPECT_TRUE(kept.error.empty()) << c.name << ": " << kept.error;
        EXPECT_EQ(kept.frames.size(), c.framesKept) << c.name;
        EXPECT_TRUE(sameFrames(kept.frames, in.frames, c.framesKept)) << c.name;
    }
}

// --stats - writes the rows to standard output, and no file named "-".
TEST_F(Cli, StatsToStandardOutput) {
    const std::string stats = scratch("stats_file.csv");
    ASSERT_EQ(lumaglide({"--quiet", "--stats", stats, clip("even.y4m"), scratch("stats_file.y4m")}).code, 0);
    std::filesystem::remove("-");
    const Result r = lumaglide({"--quiet", "--stats", "-", clip("even.y4m"), scratch("stats_stdout.y4m")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, readFile(stats));
    EXPECT_FALSE(exists("-"));
}

#if !defined(_WIN32)
// Runs lumaglide with a limit on the size of the files it writes, as a full
// disk would stop it. (On Windows, tests/cli/windows_limits.sh runs the same
// cases from the Linux side.)
Result lumaglideLimited(int64_t limit, const std::vector<std::string>& args, test::ProcessSetup setup) {
    setup.fileSizeLimit = limit;
    return lumaglideWith(args, setup);
}

// A write that fails (here at a file-size limit, as on a full disk) leaves
// OUTPUT cut back to the end of its last complete frame: the stream header
// alone when no frame was complete, and never less than a file appended to
// held before. The stats file keeps the rows of exactly those frames, and a
// stats write that fails stops the run the same way.
TEST_F(Cli, AFailedWriteKeepsOnlyCompleteFrames) {
    const std::string even = readFile(clip("even.y4m"));
    const int64_t header = static_cast<int64_t>(even.find('\n')) + 1, y4mFrame = 6 + 4608, rawFrame = 12288;
    const std::string prefix(1000, 'p');
    const std::string nowhere = "/dev/null", tooLarge = "File too large";
    const int64_t statsHeader = 89;  // "frame,low_level,...,gain\n"
    struct Case {
        const char* name;
        bool raw;
        bool appendToStdout;  // OUTPUT is standard output appending to a file holding `prefix`
        bool stats;           // with a stats file
        int64_t limit;        // the file-size limit
        int64_t kept;         // bytes left in OUTPUT
        size_t frames;        // complete frames in them, and rows in the stats file
    };
    const Case cases[] = {
        {"inside the stream header", false, false, false, 60, 0, 0},
        {"inside frame 1", false, false, false, header + 100, header, 0},
        {"inside frame 3", false, false, true, header + 2 * y4mFrame + 50, header + 2 * y4mFrame, 2},
        {"inside the FRAME line of frame 3", false, false, false, header + 2 * y4mFrame + 3, header + 2 * y4mFrame, 2},
        {"inside raw frame 3", true, false, true, 3 * rawFrame - 1, 2 * rawFrame, 2},
        {"appending, inside raw frame 1", true, true, false, 1000 + 100, 1000, 0},
        {"appending, inside frame 1", false, true, false, 1000 + header + 100, 1000 + header, 0},
        {"appending, inside raw frame 3", true, true, false, 1000 + 2 * rawFrame + 7, 1000 + 2 * rawFrame, 2},
    };
    const std::string out = scratch("limited_out.y4m"), stats = scratch("limited.csv");
    for (const Case& c : cases) {
        writeFile(out, c.appendToStdout ? prefix : "");
        fs::remove(fs::u8path(stats));
        test::ProcessSetup setup;
        // The clips' range as settings: no note on standard error, which the limit holds too.
        std::vector<std::string> args = {"--quiet", "--config", "16,235,10,20,26,50,1,0,50"};
        if (c.raw) args = {"--quiet", "--raw-xrgb", "64x48"};
        if (c.stats) args.insert(args.end(), {"--stats", stats});
        args.push_back(clip(c.raw ? "even.bgr0" : "even.y4m"));
        if (c.appendToStdout) {
            setup.stdoutPath = out;
            setup.appendStdout = true;
            args.push_back("-");
        } else {
            args.push_back(out);
        }
        const Result r = lumaglideLimited(c.limit, args, setup);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err << " (signal " << r.exit.signal << ")";
        expectOneLineMessage(r, "cannot write the output: " + tooLarge, c.name);
        const std::string written = readFile(out);
        EXPECT_EQ(static_cast<int64_t>(written.size()), c.kept) << c.name;
        if (c.appendToStdout) {
            EXPECT_EQ(written.substr(0, prefix.size()), prefix) << c.name;
        }
        if (c.stats) {
            EXPECT_EQ(lines(readFile(stats)).size(), c.frames + 1) << c.name << ": the rows of the frames";
        }
        if (c.kept == 0 || c.appendToStdout) continue;
        const Stream kept = c.raw ? readStream(out, 64, 48) : readStream(out);
        EXPECT_EQ(kept.frames.size(), c.frames) << c.name;
        EXPECT_TRUE(sameFrames(kept.frames, correctedClip(c.raw ? "even.bgr0" : "even.y4m"), c.frames)) << c.name;
    }

    // The stats file alone at its limit, inside its second row: whole rows only.
    ASSERT_EQ(lumaglide({"--quiet", "--range", "full", "--stats", stats, clip("even.y4m"), nowhere}).code, 0);
    const int64_t firstRow = static_cast<int64_t>(lines(readFile(stats))[1].size()) + 1;
    const Result r = lumaglideLimited(statsHeader + firstRow + 10,
                                      {"--quiet", "--range", "full", "--stats", stats, clip("even.y4m"), nowhere}, {});
    EXPECT_EQ(r.code, 1) << r.err;
    expectOneLineMessage(r, "cannot write the --stats file: " + tooLarge, "stats at the limit");
    bool whole = false;
    EXPECT_EQ(lines(readFile(stats), &whole).size(), 2u);
    EXPECT_TRUE(whole) << readFile(stats);
}
#endif

// A device that is not a regular file is not cut; the error names the full
// disk in the system's words (Wine's here on Windows).
TEST_F(Cli, AFullDeviceStopsTheRun) {
#if defined(_WIN32)
    const std::string full = "Z:\\dev\\full", noSpace = "Disk full";
#else
    const std::string full = "/dev/full", noSpace = "No space left on device";
#endif
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int64_t kept;  // bytes left in OUTPUT
    };
    const std::string out = scratch("full_out.y4m");
    const std::string even = readFile(clip("even.y4m"));
    const Case cases[] = {
        {{clip("even.y4m"), full}, "cannot write the output: " + noSpace, -1},
        {{"--stats", full, clip("even.y4m"), out}, "cannot write the --stats file: " + noSpace,
         static_cast<int64_t>(even.find('\n')) + 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = lumaglide(args);
        EXPECT_EQ(r.code, 1) << c.message;
        expectOneLineMessage(r, c.message, c.message);
        if (c.kept >= 0) {
            EXPECT_EQ(static_cast<int64_t>(readFile(out).size()), c.kept) << c.message;
        }
    }
}

// The first failure in frame order is the one reported, whatever the
// threads found first: a filter that fails on frame 2 before a read error on
// frame 3, which the reading thread meets while the filter runs.
TEST_F(Cli, TheFirstFailureInFrameOrderIsReported) {
    const std::string even = readFile(clip("even.y4m"));
    const size_t header = even.find('\n') + 1, frame = 6 + 4608;
    writeFile(scratch("cut3.y4m"), even.substr(0, header + 2 * frame + 100));
    const Result r = lumaglide({"--quiet", "--module", testModule("failing_module"), "--config", "2,2,5,0,0,0,0,0,0",
                                scratch("cut3.y4m"), scratch("order_out.y4m")});
    EXPECT_EQ(r.code, 1);
    expectOneLineMessage(r, "the filter failed on frame 2: its runProc returned 5", "filter before read");
    EXPECT_EQ(readStream(scratch("order_out.y4m")).frames.size(), 1u);
}

#if !defined(_WIN32)
// Runs the program with /proc hidden: a mount namespace of its own with an
// empty file system there. Exit 99 where the test may not do that.
void hideProc() {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
        _exit(99);
}

enum Place { Beside, Installed, Here };
struct ModuleCase {
    const char* name;
    std::vector<std::pair<Place, std::string>> modules;  // the files called Lumaglide there
    int code;
    bool missing;  // the message names the module beside the program, which is not there
};

// The module the program takes by itself: the one beside it, else the one
// where the install puts it (reached from the program's folder), never one in
// the current folder. Each case copies the program into a layout of its own;
// the failing module stands for a wrong choice: it fails to start with these
// settings, which Lumaglide takes.
void expectModuleChoices(const std::vector<ModuleCase>& cases, bool withoutProc) {
    const std::string bin = scratch("layout/bin/"), installed = scratch("layout/bin/" LUMAGLIDE_MODULE_DIR_FROM_BIN "/"),
                      here = scratch("here/"), name = std::string("Lumaglide") + kModuleSuffix;
    for (const ModuleCase& c : cases) {
        fs::remove_all(fs::u8path(scratch("layout")));
        fs::remove_all(fs::u8path(here));
        for (const std::string& folder : {bin, installed, here}) fs::create_directories(fs::u8path(folder));
        fs::copy_file(fs::u8path(lumaglidePath()), fs::u8path(bin + "lumaglide"));
        for (const auto& [place, module] : c.modules)
            fs::copy_file(fs::u8path(module),
                          fs::u8path((place == Beside ? bin : place == Installed ? installed : here) + name));
        test::ProcessSetup setup;
        setup.directory = here;
        if (withoutProc) setup.inChild = hideProc;
        defaultStreams(setup);
        const test::Exit exit =
            test::runProcess(bin + "lumaglide", {"--print-config", "--config", "1,0,7,0,0,0,0,0,0"}, setup);
        const std::string err = readFile(setup.stderrPath);
        EXPECT_EQ(exit.code, c.code) << c.name << ": " << err;
        if (c.code == 1 && !c.missing) {
            EXPECT_NE(err.find("its startProc returned 7"), std::string::npos) << c.name << ": " << err;
        }
        if (c.missing) {  // the program's folder, resolved
            EXPECT_NE(err.find("cannot load module /"), std::string::npos) << c.name << ": " << err;
            EXPECT_NE(err.find("/layout/bin/" + name + ": "), std::string::npos) << c.name << ": " << err;
        }
    }
}

TEST_F(Cli, TheModuleIsTheOneBesideTheProgramElseTheInstalledOne) {
    const std::string lumaglideModule = hostside::defaultModulePath(), failing = testModule("failing_module");
    expectModuleChoices({{"beside before installed", {{Beside, failing}, {Installed, lumaglideModule}}, 1, false},
                         {"installed, none beside", {{Installed, lumaglideModule}, {Here, failing}}, 0, false},
                         {"none: named beside, not taken from the current folder", {{Here, lumaglideModule}}, 1, true}},
                        false);
}

// Without /proc (a bare container, some chroots) the program's folder is the
// path it was started by.
TEST_F(Cli, WithoutProcTheModuleIsStillNotTakenFromTheCurrentFolder) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's runtime needs /proc";
#endif
    test::ProcessSetup probe;
    probe.inChild = hideProc;
    if (test::runProcess("/bin/true", {}, probe).code != 0)
        GTEST_SKIP() << "no mount namespace to hide /proc in: needs root";
    const std::string lumaglideModule = hostside::defaultModulePath(), failing = testModule("failing_module");
    expectModuleChoices({{"installed, not the current folder's", {{Installed, lumaglideModule}, {Here, failing}}, 0,
                          false},
                         {"none, not taken from the current folder", {{Here, lumaglideModule}}, 1, true}},
                        true);
}
#endif

// A module named by a relative path, a bare name too, is the one in the
// current folder, not one of that name beside the program.
TEST_F(Cli, ARelativeModulePathNamesTheCurrentFolder) {
    const std::string name = std::string("failing_module") + kModuleSuffix;  // beside the program too
    fs::create_directories(fs::u8path(scratch("sub")));
    fs::copy_file(fs::u8path(hostside::defaultModulePath()), fs::u8path(scratch("sub/" + name)));
    for (const std::string& relative : {name, std::string("../sub/") + name}) {
        test::ProcessSetup setup;
        setup.directory = scratch("sub");
        // The failing module would fail to start with these settings; Lumaglide takes them.
        const Result r = lumaglideWith({"--quiet", "--module", relative, "--config", "1,0,7,0,0,0,0,0,0",
                                        clip("even.y4m"), scratch("relative_out.y4m")},
                                       setup);
        EXPECT_EQ(r.code, 0) << relative << ": " << r.err;
    }
}

#if defined(_WIN32)
// NUL is a device, not a terminal: the stream may go there.
TEST_F(Cli, StandardOutputToNulIsNoTerminal) {
    test::ProcessSetup setup;
    setup.stdoutPath = "NUL";
    const Result r = lumaglideWith({"--quiet", clip("even.y4m")}, setup);
    EXPECT_EQ(r.code, 0) << r.err;
}
#endif

#if !defined(_WIN32)
// Standard input on a terminal, or INPUT naming one, is a bad command line.
TEST_F(Cli, ATerminalAsTheInputIsABadCommandLine) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        if (terminal >= 0) close(terminal);
        GTEST_SKIP() << "this machine makes no pseudo-terminal (no /dev/pts)";
    }
    const std::string name = ptsname(terminal);
    for (const bool named : {false, true}) {
        test::ProcessSetup setup;
        if (!named) setup.stdinPath = name;
        const Result r = lumaglideWith({"--quiet", named ? name : "-", scratch("tty_out.y4m")}, setup);
        EXPECT_EQ(r.code, 2) << named << ": " << r.err;
        expectOneLineMessage(r, named ? "INPUT is a terminal" : "no input: standard input is a terminal",
                             named ? "named" : "standard input");
    }
    close(terminal);
}

// A pipe that closes, Ctrl-C and a failed write stop the run after the frame
// in hand: the frames written whole stay with their stats rows, the exit is
// the signal's (or 1 with the message), and it comes at once, whatever the
// reading thread waits for.
TEST_F(Cli, SignalsAndFailuresStopTheRunPromptly) {
    const std::string even = readFile(clip("even.y4m"));
    const size_t header = even.find('\n') + 1, frame = 6 + 4608;
    const std::string out = scratch("stop_out.y4m"), stats = scratch("stop.csv");
    const std::string failing = testModule("failing_module");

    // The reader of OUTPUT goes away after two frames and a half, before the
    // producer has given the rest: however much the pipe holds, the frames
    // after that meet a closed pipe.
    {
        test::ProcessSetup setup;
        setup.pipeStdin = true;
        setup.pipeStdout = true;
        defaultStreams(setup);
        test::Process p(lumaglidePath(), {"--quiet", "--stats", stats, "-", "-"}, setup);
        p.feed(even.substr(0, header + 3 * frame));
        const std::string got = p.readOutput(header + 2 * frame + frame / 2);
        p.closeOutput();
        p.feed(even.substr(header + 3 * frame));
        p.closeInput();
        const test::Exit exit = p.wait();
        EXPECT_EQ(exit.signal, SIGPIPE) << "code " << exit.code << ": " << readFile(setup.stderrPath);
        bool whole = false;
        const size_t rows = lines(readFile(stats), &whole).size() - 1;
        EXPECT_TRUE(whole);
        EXPECT_GE(rows, 2u) << "the rows of the frames the reader had";
        EXPECT_LE(rows, 14u);
    }

    struct Case {
        const char* name;
        std::vector<std::string> args;  // before INPUT (-) and OUTPUT
        size_t framesFed;               // then the producer pauses
        bool interrupt;                 // Ctrl-C once those frames are written
        size_t framesKept;
        const char* message;            // null: the exit is SIGINT's
        std::string output = "";        // OUTPUT when not the scratch file
    };
    const std::vector<Case> cases = {
        {"Ctrl-C while the producer pauses", {"--stats", stats}, 3, true, 3, nullptr},
        {"a write that fails at once", {}, 2, false, 0, "cannot write the output: No space left on device", "/dev/full"},
        {"runProc failing on frame 2", {"--module", failing, "--config", "2,2,3,0,0,0,0,0,0"}, 3, false, 1,
         "the filter failed on frame 2: its runProc returned 3"},
    };
    for (const Case& c : cases) {
        fs::remove(fs::u8path(out));
        fs::remove(fs::u8path(stats));
        test::ProcessSetup setup;
        setup.pipeStdin = true;
        defaultStreams(setup);
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-", c.output.empty() ? out : c.output});
        test::Process p(lumaglidePath(), args, setup);
        p.feed(even.substr(0, header + c.framesFed * frame));
        if (c.interrupt) {
            ASSERT_TRUE(waitForSize(out, header + c.framesFed * frame)) << c.name;
            p.interrupt();
        }
        // The producer still pauses, its pipe open: a run that waited for
        // more input would last until the time limit.
        const test::Exit exit = p.wait();
        EXPECT_FALSE(exit.timedOut) << c.name << ": the run waited for the paused producer";
        const std::string err = readFile(setup.stderrPath);
        if (c.message) {
            EXPECT_EQ(exit.code, 1) << c.name << ": " << err;
            EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        } else {
            EXPECT_EQ(exit.signal, SIGINT) << c.name << ": code " << exit.code << ": " << err;
        }
        if (c.output.empty()) {
            EXPECT_EQ(readStream(out).frames.size(), c.framesKept) << c.name;
        }
        if (!c.args.empty() && c.args[0] == "--stats") {
            EXPECT_EQ(lines(readFile(stats)).size(), c.framesKept + 1) << c.name << ": the rows of the frames";
        }
    }
}

// A producer or consumer may leave its end of the pipe non-blocking: the run
// waits for it instead of failing.
TEST_F(Cli, NonBlockingStreamsAreWaitedFor) {
    const std::string even = readFile(clip("even.y4m"));
    const std::string expected = scratch("expected.y4m");
    ASSERT_EQ(lumaglide({"--quiet", clip("even.y4m"), expected}).code, 0);
    for (const int fd : {0, 1}) {
        test::ProcessSetup setup;
        setup.pipeStdin = fd == 0;
        setup.pipeStdout = fd == 1;
        setup.inChild = [fd] { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); };
        defaultStreams(setup);
        const std::string out = scratch("nonblocking.y4m");
        test::Process p(lumaglidePath(), {"--quiet", fd == 0 ? "-" : clip("even.y4m"), fd == 0 ? out : "-"}, setup);
        std::string got;
        if (fd == 0) {
            // The stream in pieces, with pauses between them.
            for (size_t at = 0; at < even.size(); at += 10000) {
                p.feed(even.substr(at, 10000));
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            p.closeInput();
        } else {
            // Read slowly, so that the pipe fills.
            for (std::string piece; !(piece = p.readOutput(8192)).empty();) {
                got += piece;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        const test::Exit exit = p.wait();
        EXPECT_EQ(exit.code, 0) << fd << ": " << readFile(setup.stderrPath);
        EXPECT_EQ(fd == 0 ? readFile(out) : got, readFile(expected)) << fd;
    }
}
#endif

#if !defined(_WIN32)
// A standard stream that the parent closed is named as such.
TEST_F(Cli, ClosedStandardStreamsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        int closed;
        const char* message;
    };
    const Case cases[] = {
        {{"-", scratch("closed_out.y4m")}, 0, "cannot read standard input: it is closed"},
        {{clip("even.y4m"), "-"}, 1, "cannot write standard output: it is closed"},
    };
    for (const Case& c : cases) {
        test::ProcessSetup setup;
        const int fd = c.closed;
        setup.inChild = [fd] { close(fd); };
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = lumaglideWith(args, setup);
        EXPECT_EQ(r.code, 1) << c.message << ": " << r.err;
        expectOneLineMessage(r, c.message, c.message);
    }
}
#endif


#if !defined(_WIN32)
// Runs ffmpeg with the arguments; its standard output in a scratch file.
std::string ffmpegOutput(std::vector<std::string> args, const std::string& name) {
    args.insert(args.begin(), {"-nostdin", "-v", "error", "-y"});
    test::ProcessSetup setup;
    setup.stdoutPath = scratch(name);
    setup.stderrPath = scratch(name + ".err");
    EXPECT_EQ(test::runProcess(platform::findProgram("ffmpeg"), args, setup).code, 0) << readFile(setup.stderrPath);
    return readFile(setup.stdoutPath);
}

// The video as the pipe path corrects it: ffmpeg's decoding of the first
// video stream into frames of a pixel format (bgr0: raw XRGB), through
// lumaglide.
std::string pipePath(const std::string& input, const std::string& frames) {
    const bool rgb = frames == "bgr0";
    const std::vector<std::string> format =
        rgb ? std::vector<std::string>{"-f", "rawvideo", "-pix_fmt", "bgr0"}
            : std::vector<std::string>{"-f", "yuv4mpegpipe", "-strict", "-1", "-pix_fmt", frames};
    std::vector<std::string> args = {"-i", input, "-map", "0:v:0"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back("-");
    ffmpegOutput(args, "decoded");
    // The clips' YUV has no range tag, which a media run takes as limited;
    // RGB is full, and its YUV frames are made full range.
    const bool full = rgb || frames.rfind("yuvj", 0) == 0;
    std::vector<std::string> run = {"--quiet", "--range", full ? "full" : "limited"};
    if (rgb) run.insert(run.end(), {"--raw-xrgb", "64x48"});
    run.insert(run.end(), {scratch("decoded"), scratch("piped.y4m")});
    EXPECT_EQ(lumaglide(run).code, 0);
    return readFile(scratch("piped.y4m"));
}

// The same, decoded from what a media run wrote.
std::string decodedVideo(const std::string& file, const std::string& frames) {
    return ffmpegOutput({"-i", file, "-map", "0:v:0", "-f", frames == "bgr0" ? "rawvideo" : "yuv4mpegpipe", "-strict",
                         "-1", "-pix_fmt", frames, "-"},
                        "redecoded");
}

// Each packet's hash of a file's audio streams, without the timing, which
// containers keep in their own units.
std::vector<std::string> audioPackets(const std::string& file) {
    std::vector<std::string> hashes;
    for (const std::string& row : lines(ffmpegOutput({"-i", file, "-map", "0:a", "-c", "copy", "-f", "framemd5", "-"},
                                                     "audio.md5")))
        if (!row.empty() && row[0] != '#') hashes.push_back(row.substr(row.find_last_of(',') + 1));
    return hashes;
}

// What ffprobe writes with these arguments.
std::string ffprobeOutput(const std::vector<std::string>& args) {
    test::ProcessSetup setup;
    setup.stdoutPath = scratch("probe.txt");
    test::runProcess(platform::findProgram("ffprobe"), args, setup);
    return readFile(setup.stdoutPath);
}

// Stream kinds and codecs, and the title.
std::string streamsOf(const std::string& file) {
    return ffprobeOutput({"-v", "error", "-show_entries", "stream=codec_type:format_tags=title", "-of", "csv=p=0", file});
}

// Media files in and out through ffmpeg: the video equals the pipe path's on
// the same decoded frames (a lossless encoder here), the audio packets are
// INPUT's unchanged, the streams and the title kept; a 10-bit source keeps
// its 10 bits, an RGB source is converted with a note, and --rgb equals the
// --raw-xrgb path.
TEST_F(Cli, MediaFilesInAndOut) {
    struct Case {
        const char* name;
        const char* input;
        const char* output;
        const char* frames;  // the pixel format the filter gets; bgr0 for --rgb
        const char* encode;  // lossless
        const char* note;    // on standard error, or null
    };
    const char* const lossless = "-c:v libx264 -qp 0 -preset ultrafast -pix_fmt yuv420p";
    const Case cases[] = {
        {"MP4 to MP4", "media.mp4", "out.mp4", "yuv420p", lossless, nullptr},
        {"Matroska with subtitles", "media.mkv", "out.mkv", "yuv420p", lossless, nullptr},
        {"a 10-bit source, at 10 bits", "p10.mkv", "out.mkv", "yuv420p10le", "-c:v ffv1", nullptr},
        {"an RGB source, full range", "rgb.mkv", "out.mkv", "yuvj420p", lossless,
         "note: the video is bgr0: converted to 8-bit 4:2:0 for the filter (--rgb takes the XRGB path)"},
        {"--rgb", "media.mkv", "out.mkv", "bgr0", "-c:v ffv1 -pix_fmt bgr0", nullptr},
    };
    for (const Case& c : cases) {
        const bool rgb = std::string(c.frames) == "bgr0";
        const std::string out = scratch(c.output);
        writeFile(out, "an older file");
        std::vector<std::string> args = {"--quiet", "--encode", c.encode};
        if (rgb) args.push_back("--rgb");
        args.insert(args.end(), {clip(c.input), out});
        const Result r = lumaglide(args);
        ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("note: the video is") != std::string::npos, c.note != nullptr) << c.name << ": " << r.err;
        if (c.note) {
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        }
        const std::string expected = pipePath(clip(c.input), c.frames);
        ASSERT_FALSE(expected.empty());
        if (rgb) {
            // B, G and R; the X byte is nothing an encoder keeps.
            auto colours = [](std::string bgr0) {
                for (size_t i = 3; i < bgr0.size(); i += 4) bgr0[i] = 0;
                return bgr0;
            };
            EXPECT_TRUE(colours(decodedVideo(out, c.frames)) == colours(expected)) << c.name;
        } else {
            writeFile(scratch("expected.y4m"), expected);
            writeFile(scratch("got.y4m"), decodedVideo(out, c.frames));
            const Stream want = readStream(scratch("expected.y4m")), got = readStream(scratch("got.y4m"));
            EXPECT_GT(want.frames.size(), 0u) << c.name;
            EXPECT_EQ(got.frames.size(), want.frames.size()) << c.name;
            EXPECT_TRUE(sameFrames(got.frames, want.frames, want.frames.size())) << c.name;
            EXPECT_EQ(cli::ffmpegPixelFormat(got.reader.pixelFormat()), cli::ffmpegPixelFormat(*cli::formatOfFfmpeg(c.frames)))
                << c.name;
        }
        const std::vector<std::string> audio = audioPackets(clip(c.input));
        EXPECT_FALSE(audio.empty()) << c.name;
        EXPECT_EQ(audioPackets(out), audio) << c.name;
        const std::string streams = streamsOf(clip(c.input));
        EXPECT_NE(streams.find("Lumaglide test clip"), std::string::npos) << streams;
        EXPECT_EQ(streamsOf(out), streams) << c.name;
        for (const auto& entry : fs::directory_iterator(fs::u8path(scratchDir())))
            EXPECT_EQ(entry.path().filename().u8string().find(".lumaglide-"), std::string::npos)
                << c.name << ": left " << entry.path();
    }
}

// What ffprobe says of a file's first video stream, as "key=value" lines.
std::string probeVideo(const std::string& file) {
    return ffprobeOutput({"-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,profile,pix_fmt,color_primaries,color_transfer,color_space", "-of",
                          "default=noprint_wrappers=1", file});
}

// Sources of more than 8 bits as ffmpeg makes them, in and out with the
// default encoders: OUTPUT keeps the source's depth and subsampling and its
// HDR tags, says no word of converting, and its --stats rows count levels
// in the source's units.
TEST_F(Cli, DeepMediaRunsKeepDepthSubsamplingAndTags) {
    struct Case {
        const char* name;
        const char* input;
        const char* output;
        std::vector<const char*> expected;  // lines of ffprobe's word on OUTPUT
        int32_t levelBits;
    };
    const Case cases[] = {
        {"10-bit H.264", "h264_10.mp4", "deep_h264.mp4",
         {"codec_name=h264", "profile=High 10", "pix_fmt=yuv420p10le"}, 10},
        {"10-bit HEVC tagged PQ", "hevc_pq.mkv", "deep_hevc.mkv",
         {"codec_name=h264", "profile=High 10", "pix_fmt=yuv420p10le", "color_space=bt2020nc",
          "color_transfer=smpte2084", "color_primaries=bt2020"},
         10},
        {"4:2:2 10-bit ProRes", "prores422.mov", "deep_prores.mov",
         {"codec_name=h264", "profile=High 4:2:2", "pix_fmt=yuv422p10le"}, 10},
        {"12-bit 4:2:2, as HEVC", "fmt_yuv422p12le.y4m", "deep_12.mkv",
         {"codec_name=hevc", "pix_fmt=yuv422p12le"}, 12},
        {"16-bit 4:4:4, as FFV1", "fmt_yuv444p16le.y4m", "deep_16.mkv", {"codec_name=ffv1", "pix_fmt=yuv444p16le"}, 16},
    };
    for (const Case& c : cases) {
        const std::string out = scratch(c.output), stats = scratch("deep_stats.csv");
        const Result r = lumaglide({"--quiet", "--stats", stats, clip(c.input), out});
        ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("convert"), std::string::npos) << c.name << ": " << r.err;
        const std::string said = probeVideo(out);
        for (const char* line : c.expected)
            EXPECT_NE(said.find(std::string(line) + "\n"), std::string::npos) << c.name << ": " << line << " in\n" << said;
        const std::vector<std::string> rows = lines(readFile(stats));
        ASSERT_GT(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0],
                  "frame,low_level,high_level,source_level,scene_difference,scene_change,black_level,gain,level_bits");
        const std::string bits = "," + std::to_string(c.levelBits);
        int32_t highest = 0;
        for (size_t i = 1; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].substr(rows[i].size() - bits.size()), bits) << c.name << ": " << rows[i];
            highest = std::max(highest, std::atoi(rows[i].c_str() + rows[i].find(',', rows[i].find(',') + 1) + 1));
        }
        EXPECT_GT(highest, 255) << c.name << ": the high levels are not in " << c.levelBits << "-bit units";
    }
    // A container that holds none of the encoders of the depth is refused before anything is written.
    const std::string out = scratch("deep_16.mp4");
    writeFile(out, "an older file");
    const Result r = lumaglide({"--quiet", clip("fmt_yuv444p16le.y4m"), out});
    EXPECT_EQ(r.code, 1);
    expectOneLineMessage(r, "the video is YUV 4:4:4 16-bit, which no encoder here writes into MP4 at its depth", "mp4");
    EXPECT_EQ(readFile(out), "an older file");
}

// Raw XRGB frames into a media file: the encoder takes them as bgr0.
TEST_F(Cli, RawFramesIntoAMediaFile) {
    const std::string out = scratch("raw.mkv");
    const Result r = lumaglide({"--quiet", "--raw-xrgb", "64x48", "--encode", "-c:v ffv1 -pix_fmt bgr0",
                                clip("even.bgr0"), out});
    ASSERT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(lumaglide({"--quiet", "--raw-xrgb", "64x48", clip("even.bgr0"), scratch("raw.bgr0")}).code, 0);
    std::string want = readFile(scratch("raw.bgr0")), got = decodedVideo(out, "bgr0");
    for (std::string* frames : {&want, &got})
        for (size_t i = 3; i < frames->size(); i += 4) (*frames)[i] = 0;  // X: nothing an encoder keeps
    EXPECT_TRUE(got == want);
}

// A media run that fails leaves OUTPUT as it was and no temporary file, and
// says which step failed, with ffmpeg's own words.
TEST_F(Cli, AFailedMediaRunLeavesOutputAlone) {
    writeFile(scratch("broken.mp4"), "not a video at all");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
        int64_t fileSizeLimit;
    };
    const Case cases[] = {
        {"ffmpeg missing", {"--ffmpeg", scratch("no-ffmpeg"), clip("media.mp4")},
         "decoding it needs ffmpeg, and ", 0},
        {"ffmpeg missing for encoding", {"--ffmpeg", "no-such-ffmpeg", clip("even.y4m")},
         "OUTPUT is a media file: encoding it needs ffmpeg", 0},
        {"an unreadable input", {scratch("broken.mp4")},
         "ffmpeg failed to decode INPUT: " , 0},
        {"an encoder that fails", {"--encode", "-c:v no-such-encoder", clip("media.mp4")},
         "ffmpeg failed to encode OUTPUT: Unknown encoder 'no-such-encoder'", 0},
        {"a full disk", {clip("media.mp4")}, "ffmpeg failed to encode OUTPUT: ", 12000},
    };
    const std::string out = scratch("kept.mp4");
    for (const Case& c : cases) {
        writeFile(out, "keep me");
        test::ProcessSetup setup;
        if (c.fileSizeLimit) setup.fileSizeLimit = c.fileSizeLimit;
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(out);
        const Result r = lumaglideWith(args, setup);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        expectOneLineMessage(r, c.message, c.name);
        EXPECT_EQ(readFile(out), "keep me") << c.name;
        for (const auto& entry : fs::directory_iterator(fs::u8path(scratchDir())))
            EXPECT_EQ(entry.path().filename().u8string().find(".lumaglide-"), std::string::npos)
                << c.name << ": left " << entry.path();
    }
}

// Ctrl-C during a media run ends all three programs at once and leaves no
// temporary file.
TEST_F(Cli, CtrlCStopsAMediaRun) {
    const std::string mkv = readFile(clip("media.mkv")), out = scratch("stopped.mkv");
    test::ProcessSetup setup;
    setup.pipeStdin = true;
    defaultStreams(setup);
    test::Process p(lumaglidePath(), {"--quiet", "-", out}, setup);
    p.feed(mkv.substr(0, mkv.size() / 2));  // then the producer pauses
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    p.interrupt();
    const test::Exit exit = p.wait();  // the producer still pauses, its pipe open
    EXPECT_FALSE(exit.timedOut) << "the run waited for the paused producer";
    EXPECT_EQ(exit.signal, SIGINT) << exit.code << ": " << readFile(setup.stderrPath);
    EXPECT_FALSE(exists(out));
    for (const auto& entry : fs::directory_iterator(fs::u8path(scratchDir())))
        EXPECT_EQ(entry.path().filename().u8string().find(".lumaglide-"), std::string::npos) << entry.path();
}
#endif

}  // namespace
}  // namespace lumaglide
