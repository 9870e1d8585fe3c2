// The command-line host end to end, through the binary: round trips on
// ffmpeg-made clips against the engine, the settings options, the stats file
// and every error, with the complete frames before it kept.
#include <gtest/gtest.h>

#include <cstdio>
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

namespace lumaglide {
namespace {

using hostside::HostFrame;

#if defined(_WIN32)
const char* const kExe = ".exe";
#else
const char* const kExe = "";
#endif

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

struct Result {
    int code;
    std::string out, err;
};

// Text output with Windows line ends read as plain ones.
std::string text(std::string s) {
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
    return s;
}

// Runs lumaglide with the arguments; standard output and error go to files.
Result lumaglide(const std::vector<std::string>& args, const std::string& stdinPath = "") {
    static int run = 0;
    const std::string out = scratch("stdout" + std::to_string(run)), err = scratch("stderr" + std::to_string(run));
    ++run;
    const int code = test::runProgram(binDir() + "lumaglide" + kExe, args, stdinPath, out, err);
    return {code, readFile(out), readFile(err)};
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
    struct Case {
        std::vector<std::string> args;
        const char* printed;
    };
    const Case cases[] = {
        {{}, "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)"},
        {{"--config", "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)"}, "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)"},
        {{"--config", "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)"}, "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)"},
        {{"--config", "16,235,20,30,40,60,2,5,70"}, "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)"},
        {{"--config", " 16 , 235, 20 ,30,40,60,2,5 , 70 "}, "Config(16, 235, 20, 30, 40, 60, 2, 5, 70)"},
        {{"--config", "-5,300,1,100,0,250,7,-20,260"}, "Config(-5, 300, 1, 100, 0, 250, 7, -20, 260)"},
        {{"--config", "16,235,20,30,40,60,2"}, "Config(16, 235, 20, 30, 40, 60, 2, 0, 0)"},
        {{"--config", "16,235,20,30,40,60,2,5"}, "Config(16, 235, 20, 30, 40, 60, 2, 0, 0)"},
        {{"--config", "16,235,20,30,40,60"}, "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)"},
        {{"--config", "Config()"}, "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)"},
        // dynamicity 0 leaves the instance uninitialised: the start applies the defaults
        {{"--config", "16,235,0,30,40,60,2,5,70"}, "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--print-config");
        const Result r = lumaglide(args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(text(r.out), std::string(c.printed) + "\n");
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
        {"bad raw size", {"--raw-xrgb", "64by48", clip("even.bgr0")}, 2, "--raw-xrgb takes WxH", 0},
        {"unknown option", {"--brighter"}, 2, "unknown option --brighter", 0},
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
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": one line: " << r.err;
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

}  // namespace
}  // namespace lumaglide
