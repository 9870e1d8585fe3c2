// Times processFrame on 1920x1080 frames, XRGB and planar 4:2:0, on the
// smoothing branch and on a scene change, beside a memcpy of the same frame.
// Reports frames per second and, per format, the time relative to memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/correction.h"
#include "support/instances.h"
#include "support/frames.h"

namespace {

using lumaglide::FilterInstance;
namespace test = lumaglide::test;
using test::HostFrame;

constexpr int32_t width = 1920, height = 1080;

HostFrame makeFrame(bool planar, uint32_t seed) {
    HostFrame f = planar ? test::yuv420Frame(width, height) : test::xrgbFrame(width, height);
    test::fillPattern(f, seed, 16, 235);
    return f;
}

// A few frames of different content, cycled through.
std::vector<HostFrame> makeFrames(bool planar) {
    std::vector<HostFrame> frames;
    for (uint32_t seed = 1; seed <= 4; ++seed) frames.push_back(makeFrame(planar, seed));
    return frames;
}

size_t frameBytes(bool planar) {
    return HostFrame::packedBytes(planar ? lumaglide::FormatYuv420 : lumaglide::FormatXrgb8888, width, height);
}

void processFrames(benchmark::State& state, bool planar, bool sceneChange) {
    std::vector<HostFrame> frames = makeFrames(planar);
    HostFrame out = makeFrame(planar, 0);
    FilterInstance inst = lumaglide::test::readyInstance();
    size_t n = 0;
    for (auto _ : state) {
        // A cleared store makes every frame a scene change; similar frames otherwise smooth.
        if (sceneChange) std::memset(inst.prevSceneHistogram.values, 0, sizeof inst.prevSceneHistogram.values);
        lumaglide::processFrame(inst, test::engineView(frames[n++ % frames.size()]), test::engineView(out));
        benchmark::DoNotOptimize(inst.gain);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameBytes(planar)));
}

// The same number of distinct source frames as processFrames cycles through.
void copyFrames(benchmark::State& state, bool planar) {
    std::vector<std::vector<uint8_t>> in(4, std::vector<uint8_t>(frameBytes(planar), 1));
    std::vector<uint8_t> out(frameBytes(planar));
    size_t n = 0;
    for (auto _ : state) {
        std::memcpy(out.data(), in[n++ % in.size()].data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

BENCHMARK_CAPTURE(copyFrames, xrgb_memcpy, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processFrames, xrgb_smoothing, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processFrames, xrgb_scene_change, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(copyFrames, yuv420_memcpy, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processFrames, yuv420_smoothing, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(processFrames, yuv420_scene_change, true, true)->Unit(benchmark::kMillisecond);

// Prints the ratio of each processFrame run to the memcpy of its format.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const double t = run.GetAdjustedRealTime();
            if (name.find("memcpy") != std::string::npos) {
                (name.find("xrgb") != std::string::npos ? xrgbCopy_ : yuvCopy_) = t;
            } else {
                const double copy = name.find("xrgb") != std::string::npos ? xrgbCopy_ : yuvCopy_;
                if (copy > 0) ratios_.push_back(name + ": " + std::to_string(t / copy) + "x memcpy");
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const std::string& r : ratios_) GetOutputStream() << r << "\n";
    }

private:
    double xrgbCopy_ = 0, yuvCopy_ = 0;
    std::vector<std::string> ratios_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
