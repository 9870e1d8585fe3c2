// Times the stream pass of each interleaved layout beside the pass of the
// format with the same samples laid apart, with every kernel set this CPU
// runs, on 1920x1080 frames in cache (one source frame over and over):
// NV12 and P010 beside planar 4:2:0 (at 8 and 10 bits), YUY2 beside planar
// 4:2:2, xRGB beside XRGB8888. Names `layout/<format>_1080p/<set>`; the
// reporter prints each layout's fastest time (over repetitions, with
// --benchmark_repetitions) over its planar format's.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/layout_passes.h"
#include "engine/kernels/kernels.h"
#include "engine/lifecycle.h"
#include "engine/stream.h"
#include "support/instances.h"
#include "support/planar_frame.h"

namespace lumaglide::bench {
namespace {

using test::PlanarFrame;

constexpr int32_t width = 1920, height = 1080;

// Noise in 16..235 in every sample, at the format's depth and shift.
void fillNoise(PlanarFrame& f) {
    uint32_t s = 12345;
    const int widen = f.format().depth - minimumDepth;
    for (int p = 0; p < f.format().planes; ++p)
        for (int32_t y = 0; y < f.rows(p); ++y)
            for (int32_t x = 0; x < f.samples(p); ++x) {
                s = s * 1664525u + 1013904223u;
                f.set(p, x, y, (16 + (s >> 24) % 220) << widen << f.format().shift);
            }
}

void pass(benchmark::State& state, const kernels::KernelSet* set, int32_t code) {
    kernels::selectKernels(set->name);
    const PixelFormatInfo& format = *findFormat(code);
    PlanarFrame source(format, width, height, false, 0), out(format, width, height, false, 0);
    fillNoise(source);
    FilterInstance inst = test::readyInstance();
    StreamState stream;
    startStream(inst, stream, format);
    for (auto _ : state) {
        processStreamFrame(inst, stream, source.view(), out.view());
        benchmark::DoNotOptimize(inst.gain);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const char* shortName(int32_t code) {
    switch (code) {
        case FormatNv12: return "nv12";
        case FormatP010: return "p010";
        case FormatYuy2: return "yuy2";
        case FormatXrgb: return "xrgb_unused_first";
        case FormatYuv420: return "yuv420";
        case FormatYuv422: return "yuv422";
        case FormatXrgb8888: return "xrgb8888";
        default: return "yuv420_10";
    }
}

// Each layout and the format of its samples laid apart.
constexpr int32_t pairs[][2] = {{FormatNv12, FormatYuv420},
                                {FormatP010, deepFormatCode(Subsampling::Yuv420, 10)},
                                {FormatYuy2, FormatYuv422},
                                {FormatXrgb, FormatXrgb8888}};

}  // namespace

void registerLayoutBenchmarks() {
    for (int i = 0; i < kernels::kernelSetCount; ++i) {
        const kernels::KernelSet* set = kernels::kernelSets[i];
        if (!kernels::cpuRuns(*set)) continue;
        for (const auto& pair : pairs)
            for (int32_t code : pair)
                benchmark::RegisterBenchmark(
                    (std::string("layout/") + shortName(code) + "_1080p/" + set->name).c_str(), pass, set, code)
                    ->Unit(benchmark::kMillisecond);
    }
}

void recordLayoutRun(const std::string& name, double time, std::map<std::string, double>& fastest) {
    const auto known = fastest.find(name);
    if (known == fastest.end() || time < known->second) fastest[name] = time;
}

std::vector<std::string> layoutRatios(const std::map<std::string, double>& fastest) {
    std::vector<std::string> lines;
    for (const auto& [name, time] : fastest) {
        const std::string set = name.substr(name.rfind('/') + 1);
        for (const auto& pair : pairs) {
            const std::string apart = std::string("layout/") + shortName(pair[1]) + "_1080p/" + set;
            if (name != std::string("layout/") + shortName(pair[0]) + "_1080p/" + set || !fastest.count(apart)) continue;
            char line[200];
            std::snprintf(line, sizeof line, "%s: %.2fx %s", name.c_str(), time / fastest.at(apart), apart.c_str());
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace lumaglide::bench
