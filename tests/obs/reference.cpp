// The command-line host on the test's frames (reference.h).
#include "reference.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/process.h"

namespace lumaglide::test::obshost {
namespace {

// The stream's chroma tag for a planar YUV format.
const char* y4mChroma(video_format format) {
    switch (format) {
        case VIDEO_FORMAT_I420: return "420jpeg";
        case VIDEO_FORMAT_I422: return "422";
        case VIDEO_FORMAT_I444: return "444";
        case VIDEO_FORMAT_I010: return "420p10";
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

}  // namespace

video_format planarTwin(video_format format) {
    switch (format) {
        case VIDEO_FORMAT_NV12: return VIDEO_FORMAT_I420;
        case VIDEO_FORMAT_P010: return VIDEO_FORMAT_I010;
        case VIDEO_FORMAT_YUY2:
        case VIDEO_FORMAT_UYVY:
        case VIDEO_FORMAT_YVYU: return VIDEO_FORMAT_I422;
        default: return format;
    }
}

namespace {

// Where each sample of an interleaved frame is in its planar twin: plane,
// byte in the plane's row, byte in the interleaved row, for every sample of
// row `y` of the interleaved plane `p`; `copy(twinPlane, twinOffset,
// offset)` for each, in bytes of whole samples.
template <class Copy>
void eachSample(const TestFrame& f, int p, Copy copy) {
    const FormatShape& shape = shapeOf(f.format);
    const int bytes = shape.bytesPerSample;
    const int32_t rowBytes = f.rowBytes(p);
    for (int32_t x = 0; x < rowBytes; x += bytes) {
        const int32_t sample = x / bytes;
        if (shape.packedLuma >= 0) {  // pairs of bytes: luma and a chroma byte, U before V but in YVYU
            const bool luma = sample % 2 == shape.packedLuma;
            const int32_t pair = sample / 4;
            const bool first = (sample % 4) / 2 == 0;
            const bool u = first != (shape.format == VIDEO_FORMAT_YVYU);
            if (luma)
                copy(0, (sample / 2) * bytes, x);
            else
                copy(u ? 1 : 2, pair * bytes, x);
        } else if (p == 0) {
            copy(0, x, x);
        } else {  // chroma pairs: U, V
            copy(1 + sample % 2, (sample / 2) * bytes, x);
        }
    }
}

}  // namespace

namespace {

// Copies one sample; a 16-bit one with its level moved by `shift` bits
// (down to the twin's low bits, or back up).
void moveSample(const uint8_t* in, uint8_t* out, int bytes, int shiftDown, int shiftUp) {
    if (bytes == 1) {
        out[0] = in[0];
        return;
    }
    const uint16_t word = static_cast<uint16_t>(((in[0] | in[1] << 8) >> shiftDown) << shiftUp);
    out[0] = static_cast<uint8_t>(word);
    out[1] = static_cast<uint8_t>(word >> 8);
}

// Every sample of the interleaved frame `interleaved` moved to or from the
// planar frame `planar`.
void moveSamples(const TestFrame& interleaved, TestFrame& out, const TestFrame& planar, bool toPlanar) {
    const FormatShape& shape = shapeOf(interleaved.format);
    for (int p = 0; p < shape.planes; ++p)
        for (int32_t y = 0; y < interleaved.rows(p); ++y)
            eachSample(interleaved, p, [&](int q, int32_t planarAt, int32_t at) {
                const size_t row = static_cast<size_t>(y) * interleaved.rowBytes(p) + at;
                const size_t planarRow = static_cast<size_t>(y) * planar.rowBytes(q) + planarAt;
                if (toPlanar)
                    moveSample(&interleaved.plane[p][row], &out.plane[q][planarRow], shape.bytesPerSample, shape.shift, 0);
                else
                    moveSample(&planar.plane[q][planarRow], &out.plane[p][row], shape.bytesPerSample, 0, shape.shift);
            });
}

}  // namespace

TestFrame toPlanarTwin(const TestFrame& frame) {
    const video_format twin = planarTwin(frame.format);
    if (twin == frame.format) return frame;
    TestFrame planar = blankFrame(twin, frame.width, frame.height);
    planar.timestamp = frame.timestamp;
    planar.fullRange = frame.fullRange;
    moveSamples(frame, planar, planar, true);
    return planar;
}

TestFrame fromPlanarTwin(const TestFrame& planar, const TestFrame& like) {
    if (planar.format == like.format) return planar;
    TestFrame frame = like;
    moveSamples(like, frame, planar, false);
    return frame;
}

bool lumaglideReads(video_format format) { return y4mChroma(format) || !shapeOf(format).yuv; }

std::vector<TestFrame> lumaglideFrames(const std::vector<TestFrame>& frames, const std::vector<std::string>& options,
                                       std::string& error) {
    if (frames.empty()) return {};
    const TestFrame& first = frames[0];
    const std::filesystem::path dir =
        std::filesystem::path(LUMAGLIDE_TEST_DIR) / ("run" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> args = {"--quiet"};
    const char* chroma = y4mChroma(first.format);
    // A YUV4MPEG2 OUTPUT is named so; a raw run's files are streams by the option.
    const std::filesystem::path in = dir / "in", out = dir / (chroma ? "out.y4m" : "out");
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
