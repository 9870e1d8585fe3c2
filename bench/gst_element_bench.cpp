// Times the GStreamer element's per-frame cost: a 1920x1080 I420 frame pushed
// through the lumaglide element in a harness and pulled back, in place, the
// frame in cache; and beside it, in turns in the same process so that a
// loaded machine disturbs both alike, the engine's 4:2:0 pass on the same
// frame as lumaglide_bench times it (the first frame of the same file, the
// full range's default settings, a destination of its own). Each element
// round puts the source frame back into the buffer first, outside the
// timing, since the element corrects the buffer itself. The plug-in chooses
// its kernels when it is loaded, and the pass here when the program starts:
// LUMAGLIDE_KERNELS forces both, as everywhere (bench/compare runs it once
// per set).
//
//   lumaglide_gst_bench [benchmark flags] --yuv420 FILE
// FILE holds whole 1920x1080 frames, Y, U, V planes.
#include <benchmark/benchmark.h>
#include <gst/check/gstharness.h>
#include <gst/video/video.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/correction.h"
#include "engine/kernels/kernels.h"
#include "gstreamer/plugin_alone.h"
#include "support/frames.h"
#include "support/instances.h"

#ifndef LUMAGLIDE_GST_PLUGIN
#error "LUMAGLIDE_GST_PLUGIN must name the plug-in"
#endif

namespace {

constexpr int width = 1920, height = 1080;

std::string framesFile;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(2);
}

// The file's first frame, its planes one after the other.
std::vector<char> firstFrame(size_t bytes) {
    std::vector<char> frame(bytes);
    std::ifstream in(framesFile, std::ios::binary);
    if (!in.read(frame.data(), static_cast<std::streamsize>(frame.size()))) fail("no whole frame in " + framesFile);
    return frame;
}

void element(benchmark::State& state) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, width, height);
    // I420 at 1920 pixels a row has no padding: the file's frame is the buffer's.
    const std::vector<char> frame = firstFrame(GST_VIDEO_INFO_SIZE(&info));

    GstHarness* h = gst_harness_new_parse("lumaglide range=full");
    if (!h) fail("no lumaglide element");
    gst_harness_set_src_caps(h, gst_video_info_to_caps(&info));
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frame.size(), nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        gst_buffer_fill(buffer, 0, frame.data(), frame.size());
        state.ResumeTiming();
        if (gst_harness_push(h, buffer) != GST_FLOW_OK) fail("the element refused a frame");
        buffer = gst_harness_pull(h);
        if (!buffer) fail("the element gave no frame");
    }
    gst_buffer_unref(buffer);
    gst_harness_teardown(h);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void pass(benchmark::State& state) {
    using lumaglide::test::HostFrame;
    HostFrame source = lumaglide::test::yuv420Frame(width, height), out = lumaglide::test::yuv420Frame(width, height);
    const std::vector<char> frame = firstFrame(HostFrame::packedBytes(lumaglide::FormatYuv420, width, height));
    const char* next = frame.data();
    for (int p = 0; p < source.planes(); ++p)
        for (int32_t y = 0; y < source.rows(p); ++y, next += source.rowBytes(p))
            std::copy(next, next + source.rowBytes(p), &source.at(p, 0, y));
    lumaglide::FilterInstance inst = lumaglide::test::readyInstance();
    for (auto _ : state) {
        lumaglide::processFrame(inst, lumaglide::test::engineView(source), lumaglide::test::engineView(out));
        benchmark::DoNotOptimize(inst.gain);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 3 || std::string(argv[1]) != "--yuv420") fail("usage: lumaglide_gst_bench [benchmark flags] --yuv420 FILE");
    framesFile = argv[2];
    lumaglide::test::gst::startGstreamerWith(LUMAGLIDE_GST_PLUGIN);
    lumaglide::kernels::selectKernelsFromEnvironment();
    // In turns, three rounds of each; bench/compare keeps the fastest.
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("element/yuv420_1080p", element)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("pass/yuv420_1080p", pass)->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
