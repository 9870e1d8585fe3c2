// The command-line host end to end, through the binary: round trips on
// ffmpeg-made clips against the engine, the settings options, the stats file
// and every error, with the complete frames before it kept; files that must
// not be written refused by identity, outputs left alone by runs that fail
// before their first frame, failing filters, failing writes and memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/frame_stats.h"
#include "cli/video_io.h"
#include "engine/correction.h"
#include "engine/settings.h"
#include "hostside/host_side.h"
#include "cli/console.h"
#include "hostside/platform.h"
#include "support/frames.h"
#include "support/process.h"

#if !defined(_WIN32)
#include <csignal>

#include <sys/resource.h>
#include <unistd.h>
#endif

namespace lumaglide {
namespace {

using hostside::HostFrame;

#if defined(_WIN32)
const char* const kExe = ".exe";
const char* const kModuleSuffix = ".dll";
#else
const char* const kExe = "";
const char* const kModuleSuffix = ".so";
#endif

// A test module beside the test, such as refused_module.
std::string testModule(const std::string& name) { return hostside::executableDirectory() + name + kModuleSuffix; }

std::string binDir() { return hostside::executableDirectory(); }
std::string clip(const std::string& name) { return binDir() + "../clips/" + name; }
std::string scratch(const std::string& name) {
    static const std::string dir = [] {
        const std::string d = binDir() + "../cli_test_out/";
        std::filesystem::create_directories(std::filesystem::u8path(d));
        return d;
    }();
    return dir + name;
}

std::string readFile(const std::string& path) {
    std::FILE* f = cli::openFile(path, "rb");
    if (!f) return {};
    std::string s;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
    std::fclose(f);
    return s;
}

void writeFile(const std::string& path, const std::string& content) {
    std::FILE* f = cli::openFile(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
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
};

// Text output with Windows line ends read as plain ones.
std::string text(std::string s) {
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
    return s;
}

// Runs lumaglide with the arguments and the setup; standard output and error
// go to scratch files unless the setup names them.
Result lumaglideWith(const std::vector<std::string>& args, test::ProcessSetup setup) {
    static int run = 0;
    if (setup.stdoutPath.empty()) setup.stdoutPath = scratch("stdout" + std::to_string(run));
    if (setup.stderrPath.empty()) setup.stderrPath = scratch("stderr" + std::to_string(run));
    ++run;
    const int code = test::runProgram(binDir() + "lumaglide" + kExe, args, setup);
    return {code, readFile(setup.stdoutPath), readFile(setup.stderrPath)};
}

Result lumaglide(const std::vector<std::string>& args, const std::string& stdinPath = "") {
    test::ProcessSetup setup;
    setup.stdinPath = stdinPath;
    return lumaglideWith(args, setup);
}

bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::u8path(path)); }

// The same file by another spelling: "dir/./name".
std::string respelled(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return path.substr(0, slash + 1) + "./" + path.substr(slash + 1);
}

// The message is on one line, naming the problem, without raw control characters.
void expectOneLineMessage(const Result& r, const std::string& message, const std::string& name) {
    const std::string err = text(r.err);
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
    std::FILE* f = cli::openFile(path, "rb");
    if (!f) {
        s.error = "cannot open " + path;
        return s;
    }
    if (rawWidth)
        cli::FrameReader::openRawXrgb(f, rawWidth, rawHeight, s.reader);
    else if (!cli::FrameReader::openY4m(f, s.reader, s.error)) {
        std::fclose(f);
        return s;
    }
    while (true) {
        HostFrame frame(s.reader.format(), s.reader.width(), s.reader.height());
        if (s.reader.read(frame, s.error) != cli::ReadResult::Frame) break;
        s.frames.push_back(std::move(frame));
    }
    std::fclose(f);
    return s;
}

// The frames as the engine corrects them, with the script function's settings.
std::vector<HostFrame> engineOutput(std::vector<HostFrame> frames, const std::vector<int>& config) {
    FilterInstance inst{};
    applyConfigArguments(inst, config.data(), static_cast<int>(config.size()));
    // As the start callback does.
    initialiseIfNeeded(inst);
    rebuildTargetCurve(inst);
    for (HostFrame& f : frames) {
        HostFrame out = test::likeFrame(f);
        processFrame(inst, test::engineView(f), test::engineView(out));
        f = std::move(out);
    }
    return frames;
}

bool sameFrames(const std::vector<HostFrame>& a, const std::vector<HostFrame>& b, size_t count) {
    if (a.size() < count || b.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
        if (!a[i].sameContent(b[i])) return false;
    return true;
}

struct RoundTrip {
    const char* clip;
    int32_t rawWidth, rawHeight;
    std::vector<int> config;
};

TEST(Cli, RoundTripsEqualTheEngine) {
    const std::vector<int> given = {16, 235, 25, 30, 60, 80, 2, 10, 40};
    const RoundTrip cases[] = {
        {"even.y4m", 0, 0, {}}, {"odd.y4m", 0, 0, {}}, {"even.y4m", 0, 0, given}, {"odd.y4m", 0, 0, given},
        {"even.bgr0", 64, 48, {}}, {"odd.bgr0", 33, 17, {}}, {"odd.bgr0", 33, 17, given},
    };
    int n = 0;
    for (const RoundTrip& c : cases) {
        const std::string out = scratch("roundtrip" + std::to_string(n++));
        std::vector<std::string> args = {"--quiet"};
        if (c.rawWidth) args.insert(args.end(), {"--raw-xrgb", std::to_string(c.rawWidth) + "x" + std::to_string(c.rawHeight)});
        if (!c.config.empty()) {
            std::string line;
            for (int v : c.config) line += (line.empty() ? "" : ",") + std::to_string(v);
            args.insert(args.end(), {"--config", line});
        }
        args.insert(args.end(), {clip(c.clip), out});
        const Result r = lumaglide(args);
        ASSERT_EQ(r.code, 0) << c.clip << ": " << r.err;

        Stream in = readStream(clip(c.clip), c.rawWidth, c.rawHeight);
        Stream result = readStream(out, c.rawWidth, c.rawHeight);
        ASSERT_TRUE(in.error.empty() && result.error.empty()) << in.error << result.error;
        ASSERT_EQ(in.frames.size(), 14u);
        ASSERT_EQ(result.frames.size(), in.frames.size()) << c.clip;
        EXPECT_EQ(result.reader.streamHeader(), in.reader.streamHeader());
        EXPECT_TRUE(sameFrames(result.frames, engineOutput(in.frames, c.config), in.frames.size())) << c.clip;
        EXPECT_FALSE(sameFrames(result.frames, in.frames, in.frames.size())) << "the filter changed nothing";
    }
}

TEST(Cli, StandardInputAndOutputByDefault) {
    const Result r = lumaglide({"--quiet"}, clip("even.y4m"));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string expected = scratch("expected.y4m");
    ASSERT_EQ(lumaglide({"--quiet", clip("even.y4m"), expected}).code, 0);
    EXPECT_EQ(r.out, readFile(expected));
}

TEST(Cli, ConfigFormsAndPrintConfig) {
    const char* const lastTwoZero = "warning: --config gives 7 values: curveStart and endAngle are set to 0";
    struct Case {
        std::vector<std::string> args;
        const char* printed;
        const char* warning;  // the one line on standard error, or null for none
    };
    const Case cases[] = {
        {{}, "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)", nullptr},
        {{"--config", "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)"}, "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)", nullptr},
        {{"--config", "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)"}, "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)", nullptr},
        {{"--config", "16,235,20,30,40,60,2,5,70"}, "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)", nullptr},
        {{"--config", " 16 , 235, 20 ,30,40,60,2,5 , 70 "}, "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)", nullptr},
        {{"--config", "-5,300,1,100,0,250,7,-20,260"}, "Config(-5, 300, 1, 100, 0, 250, 7, -20, 260)", nullptr},
        {{"--config", "16,235,20,30,40,60,2"}, "Config(16, 235, 20, 30, 40, 60, 2, 0, 0)", lastTwoZero},
        {{"--config", "16,235,20,30,40,60,2,5"}, "Config(16, 235, 20, 30, 40, 60, 2, 0, 0)",
         "warning: --config gives 8 values: curveStart and endAngle are set to 0"},
        // dynamicity 0 leaves the instance uninitialised: the start applies the defaults
        {{"--config", "16,235,0,30,40,60,2,5,70"}, "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)",
         "warning: --config sets dynamicity 0, which marks the instance uninitialised"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--print-config");
        const Result r = lumaglide(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(text(r.out), std::string(c.printed) + "\n");
        if (c.warning)
            expectOneLineMessage(r, c.warning, c.printed);
        else
            EXPECT_EQ(r.err, "") << c.printed;
    }
}

TEST(Cli, StatsHaveOneRowPerFrame) {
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

TEST(Cli, HelpAndVersion) {
    Result r = lumaglide({"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("usage: lumaglide"), std::string::npos);
    r = lumaglide({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("lumaglide ", 0), 0u);
}

// The kernel set in use, as LUMAGLIDE_KERNELS forces it, and the CPU's
// features it goes by, on --version and, for a name that is no set, as a
// warning on every run.
TEST(Cli, VersionNamesTheKernelSet) {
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

TEST(Cli, ProgressOnRequest) {
    Result r = lumaglide({"--progress", clip("even.y4m"), scratch("progress.y4m")});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("frame 14"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;
}

TEST(Cli, ErrorsNameTheProblemAndKeepCompleteFrames) {
    const std::string even = readFile(clip("even.y4m"));
    ASSERT_FALSE(even.empty());
    writeFile(scratch("truncated.y4m"), even.substr(0, even.size() - 100));
    writeFile(scratch("badheader.y4m"), "YUV4MPEG2 W64 Hx48 C420\nFRAME\n");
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
        {"not y4m", {scratch("notY4m.y4m")}, 1, "malformed YUV4MPEG2 header", 0},
        {"empty", {scratch("empty.y4m")}, 1, "the input is empty", 0},
        {"malformed frame header", {scratch("badframe.y4m")}, 1, "malformed frame header before frame 1", 0},
        {"bad third frame header", {scratch("twothenbad.y4m")}, 1, "malformed frame header before frame 3", 2},
        {"4:2:2", {clip("c422.y4m")}, 1, "unsupported colour format C422", 0},
        {"4:4:4", {clip("c444.y4m")}, 1, "unsupported colour format C444", 0},
        {"mono", {clip("mono.y4m")}, 1, "unsupported colour format Cmono", 0},
        {"10-bit", {clip("p10.y4m")}, 1, "unsupported colour format C420p10", 0},
        {"truncated last frame", {scratch("truncated.y4m")}, 1, "truncated frame 14", 13},
        {"raw size does not divide", {"--raw-xrgb", "64x47", clip("even.bgr0")}, 1,
         "truncated frame 15: 3584 of 12032 bytes (the input size is not a whole number of 64x47 XRGB frames)",
         14, 64, 47},
        {"module missing", {"--module", "no-such-module.vdf", clip("even.y4m")}, 1, "cannot load module", 0},
        {"module refused", {"--module", binDir() + "refused_module" + (kExe[0] ? ".dll" : ".so"), clip("even.y4m")},
         1, "outside the host's 4..17", 0},
        {"config does not parse", {"--config", "Config(1, two)", clip("even.y4m")}, 2, "\"two\" is not an integer", 0},
        {"config beyond 32 bits", {"--config", "1,4294967296", clip("even.y4m")}, 2, "not a 32-bit integer", 0},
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
        const std::string out = scratch("error" + std::to_string(n++));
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
            EXPECT_TRUE(sameFrames(kept.frames, engineOutput(in.frames, {}), c.framesKept)) << c.name;
        }
    }
    EXPECT_EQ(readFile(clip("even.y4m")), even) << "the input is never touched";
}


// Files a run may not write: INPUT, the loaded module, OUTPUT and the stats
// file, each by path (any spelling, or a hard link) or through standard input
// or output. Refused before anything is written: every file stays as it was.
TEST(Cli, SameFilesAreRefusedBeforeAnythingIsWritten) {
    const std::string y4m = scratch("same.y4m"), raw = scratch("same.bgr0"), link = scratch("same_link.y4m"),
                      out = scratch("same_out.y4m"), fresh = scratch("same_new.y4m"),
                      module = scratch(std::string("same_module") + kModuleSuffix), piped = scratch("same_stdout");
    const std::string y4mContent = readFile(clip("even.y4m")), rawContent = readFile(clip("even.bgr0")),
                      moduleContent = readFile(hostside::defaultModulePath());
    ASSERT_FALSE(y4mContent.empty() || rawContent.empty() || moduleContent.empty());
    writeFile(y4m, y4mContent);
    std::filesystem::remove(std::filesystem::u8path(link));
    std::filesystem::create_hard_link(std::filesystem::u8path(y4m), std::filesystem::u8path(link));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdinFrom, stdoutAppendsTo;
        const char* message;
    };
    const std::string in = clip("even.y4m");
    const Case cases[] = {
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
    };
    for (const Case& c : cases) {
        writeFile(y4m, y4mContent);  // the link follows: same file
        writeFile(raw, rawContent);
        writeFile(out, "keep me");
        writeFile(module, moduleContent);
        writeFile(piped, "");
        std::filesystem::remove(std::filesystem::u8path(fresh));
        test::ProcessSetup setup;
        setup.stdinPath = c.stdinFrom;
        if (!c.stdoutAppendsTo.empty()) {
            setup.stdoutPath = c.stdoutAppendsTo;
            setup.appendStdout = true;
        }
        std::vector<std::string> args = {"--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = lumaglideWith(args, setup);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        expectOneLineMessage(r, c.message, c.name);
        EXPECT_EQ(readFile(y4m), y4mContent) << c.name;
        EXPECT_EQ(readFile(raw), rawContent) << c.name;
        EXPECT_EQ(readFile(out), "keep me") << c.name;
        EXPECT_EQ(readFile(module), moduleContent) << c.name;
        EXPECT_EQ(readFile(piped), "") << c.name;
        EXPECT_FALSE(exists(fresh)) << c.name;
    }
}

// Runs that fail before their first frame is written leave an existing OUTPUT
// and stats file as they were; none is created.
TEST(Cli, ARunFailingBeforeItsFirstFrameLeavesTheOutputs) {
    const std::string even = readFile(clip("even.y4m"));
    const std::string header = even.substr(0, even.find('\n') + 1);
    writeFile(scratch("noframe_badframe.y4m"), header + "FRAMX\n" + std::string(4608, '\x10'));
    writeFile(scratch("noframe_short.y4m"), header + "FRAME\n" + std::string(100, '\x10'));
    writeFile(scratch("noframe_none.y4m"), header + "FRAME\n");
    const std::string failing = testModule("failing_module");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
        bool stats;  // with --stats (the Lumaglide module only)
    };
    const Case cases[] = {
        {"malformed first frame header", {scratch("noframe_badframe.y4m")}, "malformed frame header before frame 1",
         true},
        {"truncated first frame", {scratch("noframe_short.y4m")}, "truncated frame 1: 100 of 4608 bytes", true},
        {"first frame without bytes", {scratch("noframe_none.y4m")}, "truncated frame 1: 0 of 4608 bytes", true},
        {"startProc fails", {"--module", failing, "--config", "1,0,7,0,0,0,0,0,0", clip("even.y4m")},
         "the filter failed to start: its startProc returned 7", false},
        {"runProc fails on frame 1", {"--module", failing, "--config", "2,1,9,0,0,0,0,0,0", clip("even.y4m")},
         "the filter failed on frame 1: its runProc returned 9", false},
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
// nothing is allocated for them until a frame comes, and memory that runs out
// then is the one-line error. Under a limit on the address space (POSIX) a
// run that allocated early would die.
TEST(Cli, HugeFramesCostNothingUntilOneComes) {
    const std::string header = "YUV4MPEG2 W65536 H65536 F25:1\n";
    writeFile(scratch("huge_header.y4m"), header);
    writeFile(scratch("huge_frame.y4m"), header + "FRAME\n" + std::string(100, '\x10'));
    struct Case {
        const char* name;
        const char* input;
        int code;
        const char* message;  // null: none
        bool needsLimit;      // only meaningful where the address space can be limited
    };
    const Case cases[] = {
        {"header only", "huge_header.y4m", 0, nullptr, false},
        {"a frame that does not fit", "huge_frame.y4m", 1,
         "not enough memory for frames of 65536x65536 (6442450944 bytes each)", true},
    };
    const std::string out = scratch("huge_out.y4m");
    for (const Case& c : cases) {
        test::ProcessSetup setup;
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__)
        if (c.needsLimit) continue;  // no address-space limit (or the sanitizer reserves beyond any)
#else
        setup.inChild = [] {
            const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
            setrlimit(RLIMIT_AS, &limit);
        };
#endif
        writeFile(out, "keep me");
        const Result r = lumaglideWith({"--quiet", scratch(c.input), out}, setup);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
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
TEST(Cli, AFailingFilterStopsTheRunKeepingTheFramesBefore) {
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
    const std::string out = scratch("failing_out");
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
TEST(Cli, StatsToStandardOutput) {
    const std::string stats = scratch("stats_file.csv");
    ASSERT_EQ(lumaglide({"--quiet", "--stats", stats, clip("even.y4m"), scratch("stats_file.y4m")}).code, 0);
    std::filesystem::remove("-");
    const Result r = lumaglide({"--quiet", "--stats", "-", clip("even.y4m"), scratch("stats_stdout.y4m")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, readFile(stats));
    EXPECT_FALSE(exists("-"));
}

#if !defined(_WIN32)
// A write that fails (here at a file-size limit, as on a full disk) leaves
// OUTPUT cut back to the end of its last complete frame: the stream header
// alone when no frame was complete, and what a file appended to held before.
TEST(Cli, AFailedWriteKeepsOnlyCompleteFrames) {
    const std::string even = readFile(clip("even.y4m"));
    const int64_t header = static_cast<int64_t>(even.find('\n')) + 1, y4mFrame = 6 + 4608, rawFrame = 12288;
    const std::string prefix(1000, 'p');
    struct Case {
        const char* name;
        bool raw;
        bool appendToStdout;  // OUTPUT is standard output appending to a file holding `prefix`
        int64_t limit;        // the file-size limit
        int64_t kept;         // bytes left in OUTPUT
        size_t frames;        // complete frames in them
    };
    const Case cases[] = {
        {"inside the stream header", false, false, 60, 0, 0},  // the limit holds the message on standard error
        {"inside frame 1", false, false, header + 100, header, 0},
        {"inside frame 3", false, false, header + 2 * y4mFrame + 50, header + 2 * y4mFrame, 2},
        {"inside the FRAME line of frame 3", false, false, header + 2 * y4mFrame + 3, header + 2 * y4mFrame, 2},
        {"inside raw frame 3", true, false, 3 * rawFrame - 1, 2 * rawFrame, 2},
        {"appending, inside raw frame 3", true, true, 1000 + 2 * rawFrame + 7, 1000 + 2 * rawFrame, 2},
    };
    const std::string out = scratch("limited_out");
    for (const Case& c : cases) {
        writeFile(out, c.appendToStdout ? prefix : "");
        test::ProcessSetup setup;
        const int64_t limit = c.limit;
        setup.inChild = [limit] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit l{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_FSIZE, &l);
        };
        std::vector<std::string> args = {"--quiet"};
        if (c.raw) args.insert(args.end(), {"--raw-xrgb", "64x48"});
        args.push_back(clip(c.raw ? "even.bgr0" : "even.y4m"));
        if (c.appendToStdout) {
            setup.stdoutPath = out;
            setup.appendStdout = true;
            args.push_back("-");
        } else {
            args.push_back(out);
        }
        const Result r = lumaglideWith(args, setup);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        expectOneLineMessage(r, "cannot write the output: File too large", c.name);
        const std::string written = readFile(out);
        EXPECT_EQ(static_cast<int64_t>(written.size()), c.kept) << c.name;
        if (c.appendToStdout) {
            EXPECT_EQ(written.substr(0, prefix.size()), prefix) << c.name;
        }
        if (c.kept == 0 || c.appendToStdout) continue;
        const Stream kept = c.raw ? readStream(out, 64, 48) : readStream(out);
        EXPECT_EQ(kept.frames.size(), c.frames) << c.name;
        EXPECT_TRUE(c.frames == 0 || sameFrames(kept.frames, engineOutput(readStream(clip(c.raw ? "even.bgr0" : "even.y4m"),
                                                                                       c.raw ? 64 : 0, c.raw ? 48 : 0)
                                                                                .frames,
                                                                            {}),
                                                c.frames))
            << c.name;
    }
    // A device that is not a regular file is not cut; the error is the same.
    const Result full = lumaglide({"--quiet", clip("even.y4m"), "/dev/full"});
    EXPECT_EQ(full.code, 1);
    expectOneLineMessage(full, "cannot write the output: No space left on device", "/dev/full");
}

// A standard stream that the parent closed is named as such.
TEST(Cli, ClosedStandardStreamsAreNamed) {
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

}  // namespace
}  // namespace lumaglide
