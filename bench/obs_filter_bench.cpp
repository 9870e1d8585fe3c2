// Times the OBS filter's frame callback (obs::Filter::filterVideo) on 1920x1080
// I420 and NV12 frames with every kernel set this CPU runs, beside the
// engine's 4:2:0 pass on the same frames as the filter runs it, in place: what a frame costs on OBS's
// video thread, and what of that is not the engine's. Each frame starts as
// the same source frame, copied in with the timer paused, so that the frame
// is in cache as in lumaglide_bench's 1080p pass and no pass maps an already
// mapped frame.
//
//   lumaglide_obs_bench [benchmark flags] [--yuv420 FILE]
// FILE holds whole 1920x1080 frames of Y, U and V planes (the first is used;
// NV12 pairs its U and V); without it, the frame is noise over a dim range.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/stream.h"
#include "engine/kernels/kernels.h"
#include "engine/lifecycle.h"
#include "obs/filter.h"

// The module's text lookup, which the filter's panel code calls; the
// benchmark has no locale.
extern "C" const char* obs_module_text(const char* key) { return key; }

namespace {

namespace kernels = lumaglide::kernels;

constexpr uint32_t width = 1920, height = 1080;
constexpr uint64_t frameInterval = 33'333'333;

// One frame as OBS hands it to a filter, tight rows: I420 (three planes) or
// NV12 (the luma plane and a plane of U, V pairs), from 4:2:0 planes.
struct ObsFrame {
    std::vector<uint8_t> source, bytes;
    obs_source_frame frame{};

    ObsFrame(video_format format, const std::vector<uint8_t>& planes) : source(planes) {
        const size_t luma = size_t{width} * height, chromaWidth = (width + 1) / 2, chroma = chromaWidth * ((height + 1) / 2);
        if (format == VIDEO_FORMAT_NV12)
            for (size_t i = 0; i < chroma; ++i) {
                source[luma + 2 * i] = planes[luma + i];
                source[luma + 2 * i + 1] = planes[luma + chroma + i];
            }
        bytes = source;
        frame.format = format;
        frame.width = width;
        frame.height = height;
        frame.full_range = true;
        frame.data[0] = bytes.data();
        frame.data[1] = frame.data[0] + luma;
        frame.linesize[0] = width;
        frame.linesize[1] = static_cast<uint32_t>(format == VIDEO_FORMAT_NV12 ? 2 * chromaWidth : chromaWidth);
        if (format == VIDEO_FORMAT_I420) {
            frame.data[2] = frame.data[1] + chroma;
            frame.linesize[2] = static_cast<uint32_t>(chromaWidth);
        }
    }
    // The source frame again, the next timestamp.
    void refresh() {
        std::memcpy(bytes.data(), source.data(), source.size());
        frame.timestamp += frameInterval;
    }
};

std::vector<uint8_t> sourceFrame;

void makeSourceFrame(const char* path) {
    sourceFrame.assign(size_t{width} * height + 2 * size_t{(width + 1) / 2} * ((height + 1) / 2), 128);
    if (path) {
        std::ifstream in(path, std::ios::binary);
        if (in.read(reinterpret_cast<char*>(sourceFrame.data()), static_cast<std::streamsize>(sourceFrame.size())))
            return;
        std::fprintf(stderr, "cannot read a 1920x1080 4:2:0 frame from %s; using noise\n", path);
    }
    uint32_t s = 1;
    for (size_t i = 0; i < size_t{width} * height; ++i) {
        s = s * 1664525u + 1013904223u;
        sourceFrame[i] = static_cast<uint8_t>(30 + (s >> 24) % 90);
    }
}

void filterFrames(benchmark::State& state, const kernels::KernelSet* set, video_format format) {
    kernels::selectKernels(set->name);
    obs_data_t* settings = obs_data_create();
    lumaglide::obs::setDefaults(settings);
    lumaglide::obs::Filter filter(nullptr, settings);
    obs_data_release(settings);
    ObsFrame f(format, sourceFrame);
    for (auto _ : state) {
        state.PauseTiming();
        f.refresh();
        state.ResumeTiming();
        benchmark::DoNotOptimize(filter.filterVideo(&f.frame));
    }
}

void enginePass(benchmark::State& state, const kernels::KernelSet* set) {
    kernels::selectKernels(set->name);
    lumaglide::FilterInstance inst{};
    lumaglide::StreamState stream;
    const lumaglide::PixelFormatInfo& format = *lumaglide::planarFormat(lumaglide::Subsampling::Yuv420, 8);
    lumaglide::startStream(inst, stream, format);
    ObsFrame f(VIDEO_FORMAT_I420, sourceFrame);
    lumaglide::FrameView view{format.code, width, height, {}};
    for (int p = 0; p < 3; ++p) view.plane[p] = {f.frame.data[p], static_cast<ptrdiff_t>(f.frame.linesize[p])};
    for (auto _ : state) {
        state.PauseTiming();
        f.refresh();
        state.ResumeTiming();
        lumaglide::processStreamFrame(inst, stream, view, view);
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* path = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "--yuv420") == 0) {
        path = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [benchmark flags] [--yuv420 FILE]\n", argv[0]);
        return 2;
    }
    makeSourceFrame(path);
    for (int i = 0; i < kernels::kernelSetCount; ++i) {
        const kernels::KernelSet* set = kernels::kernelSets[i];
        if (!kernels::cpuRuns(*set)) continue;
        benchmark::RegisterBenchmark(("obs/i420_1080p/" + std::string(set->name)).c_str(), filterFrames, set,
                                     VIDEO_FORMAT_I420)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("obs/nv12_1080p/" + std::string(set->name)).c_str(), filterFrames, set,
                                     VIDEO_FORMAT_NV12)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("inplace/yuv420_1080p/" + std::string(set->name)).c_str(), enginePass, set)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
