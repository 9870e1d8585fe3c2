// The command-line host on the test's frames (reference.h).
#include "reference.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/lifecycle.h"
#include "engine/stream.h"
#include "support/process.h"

namespace lumaglide::test::obshost {
namespace {

// The stream's chroma tag for a planar YUV format.
const char* y4mChroma(video_format format) {
    switch (format) {
        case VIDEO_FORMAT_I420: return "420jpeg";
        default: return nullptr;
    }
}

std::string planes(const TestFrame& f) {
    std::string bytes;
    for (int p = 0; p < shapeOf(f.format).planes; ++p) bytes.append(f.plane[p].begin(), f.plane[p].end());
    return bytes;
}

// Fills the planes of `f` from `bytes` at `at`; false when too few are left.
bool takePlanes(const std::string& bytes, size_t& at, TestFrame& f) {
    for (int p = 0; p < shapeOf(f.format).planes; ++p) {
        if (bytes.size() - at < f.plane[p].size()) return false;
        std::copy(bytes.begin() + at, bytes.begin() + at + f.plane[p].size(), f.plane[p].begin());
        at += f.plane[p].size();
    }
    return true;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The engine's format of the planar OBS formats.
const PixelFormatInfo* engineFormat(video_format format) {
    switch (format) {
        case VIDEO_FORMAT_I420: return planarFormat(Subsampling::Yuv420, 8);
        case VIDEO_FORMAT_I422: return planarFormat(Subsampling::Yuv422, 8);
        case VIDEO_FORMAT_I444: return planarFormat(Subsampling::Yuv444, 8);
        case VIDEO_FORMAT_I010: return planarFormat(Subsampling::Yuv420, 10);
        default: return nullptr;
    }
}

}  // namespace

bool lumaglideReads(video_format format) { return y4mChroma(format) || !shapeOf(format).yuv; }

std::vector<TestFrame> engineFrames(const std::vector<TestFrame>& frames, const std::string& line,
                                    std::string& error) {
    if (frames.empty()) return {};
    const PixelFormatInfo* format = engineFormat(frames[0].format);
    if (!format) {
        error = "the test knows no engine format for it";
        return {};
    }
    FilterInstance inst{};
    StreamState stream;
    startStream(inst, stream, *format);
    std::vector<std::string> warnings;
    if (!line.empty() && !applySettingsLine(inst, line, "the test", warnings, error)) return {};
    if (!frames[0].fullRange) {
        applyLimitedRange(inst, !line.empty(), !line.empty());
        startInstance(inst);
    }
    std::vector<TestFrame> out;
    for (TestFrame f : frames) {
        FrameView view{format->code, static_cast<int32_t>(f.width), static_cast<int32_t>(f.height), {}};
        for (int p = 0; p < format->planes; ++p) view.plane[p] = {f.plane[p].data(), f.rowBytes(p)};
        processStreamFrame(inst, stream, view, view);
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<TestFrame> lumaglideFrames(const std::vector<TestFrame>& frames, const std::vector<std::string>& options,
                                       std::string& error) {
    if (frames.empty()) return {};
    const TestFrame& first = frames[0];
    const std::filesystem::path dir =
        std::filesystem::path(LUMAGLIDE_TEST_DIR) / ("run" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path in = dir / "in", out = dir / "out";

    std::vector<std::string> args = {"--quiet"};
    const char* chroma = y4mChroma(first.format);
    std::string stream;
    if (chroma) {
        stream = "YUV4MPEG2 W" + std::to_string(first.width) + " H" + std::to_string(first.height) +
                 " F30:1 Ip A1:1 C" + chroma + (first.fullRange ? " XCOLORRANGE=FULL" : " XCOLORRANGE=LIMITED") + "\n";
        for (const TestFrame& f : frames) stream += "FRAME\n" + planes(f);
    } else {
        args.insert(args.end(), {"--raw-xrgb", std::to_string(first.width) + "x" + std::to_string(first.height)});
        if (!first.fullRange) args.insert(args.end(), {"--range", "limited"});
        for (const TestFrame& f : frames) stream += planes(f);
    }
    std::ofstream(in, std::ios::binary) << stream;
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {in.string(), out.string()});

    ProcessSetup setup;
    setup.stderrPath = (dir / "stderr").string();
    const Exit exit = runProcess(LUMAGLIDE_CLI, args, setup);
    const std::string result = readFile(out);
    const std::string messages = readFile(dir / "stderr");
    std::filesystem::remove_all(dir);
    if (exit.code != 0) {
        error = "lumaglide exited with " + std::to_string(exit.code) + ": " + messages;
        return {};
    }

    std::vector<TestFrame> filtered;
    size_t at = chroma ? result.find('\n') + 1 : 0;
    for (const TestFrame& f : frames) {
        TestFrame g = f;
        if (chroma) {
            if (result.compare(at, 6, "FRAME\n") != 0) break;
            at += 6;
        }
        if (!takePlanes(result, at, g)) break;
        filtered.push_back(std::move(g));
    }
    if (filtered.size() != frames.size()) error = "lumaglide wrote " + std::to_string(filtered.size()) + " of " +
                                                  std::to_string(frames.size()) + " frames";
    return filtered;
}

}  // namespace lumaglide::test::obshost
