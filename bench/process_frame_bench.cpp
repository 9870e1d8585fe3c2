// Times processFrame on 1920x1080 frames, XRGB and planar 4:2:0, on the
// smoothing branch and on a scene change, with every kernel set this CPU
// runs, beside a memcpy of the same frames, and each kernel alone. Reports
// frames per second and, per format, the time relative to memcpy.
//
// The frames are a noisy pattern, or read from raw files (bench/compare makes
// them, so that ffmpeg's filters run on the same frames):
//   lumaglide_bench [benchmark flags] [--xrgb FILE] [--yuv420 FILE]
// FILE holds whole 1920x1080 frames, B, G, R, X bytes or Y, U, V planes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "engine/correction.h"
#include "engine/kernels/kernels.h"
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

size_t frameBytes(bool planar) {
    return HostFrame::packedBytes(planar ? lumaglide::FormatYuv420 : lumaglide::FormatXrgb8888, width, height);
}

std::string framesFile[2];  // per format (XRGB, planar): raw frames to use, or empty

// The frames of a raw file, plane after plane, as many whole frames as it holds.
std::vector<HostFrame> readFrames(bool planar, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(frameBytes(planar));
    std::vector<HostFrame> frames;
    while (in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        HostFrame f = planar ? test::yuv420Frame(width, height) : test::xrgbFrame(width, height);
        const char* next = bytes.data();
        for (int p = 0; p < f.planes(); ++p)
            for (int32_t y = 0; y < f.rows(p); ++y, next += f.rowBytes(p))
                std::memcpy(&f.at(p, 0, y), next, static_cast<size_t>(f.rowBytes(p)));
        frames.push_back(std::move(f));
    }
    if (frames.empty()) std::fprintf(stderr, "no whole frame in %s\n", path.c_str()), std::exit(2);
    return frames;
}

// A few frames of different content, cycled through.
std::vector<HostFrame> makeFrames(bool planar) {
    if (!framesFile[planar].empty()) return readFrames(planar, framesFile[planar]);
    std::vector<HostFrame> frames;
    for (uint32_t seed = 1; seed <= 4; ++seed) frames.push_back(makeFrame(planar, seed));
    return frames;
}

void processFrames(benchmark::State& state, const lumaglide::kernels::KernelSet* set, bool planar,
                   bool sceneChange) {
    lumaglide::kernels::selectKernels(set->name);
    std::vector<HostFrame> frames = makeFrames(planar);
    HostFrame out = makeFrame(planar, 0);
    FilterInstance inst = lumaglide::test::readyInstance();
    size_t n = 0;
    for (auto _ : state) {
        // A cleared store makes every frame a scene change; similar frames otherwise smooth.
        if (sceneChange) lumaglide::clearStoredHistogram(inst);
        lumaglide::processFrame(inst, test::engineView(frames[n++ % frames.size()]), test::engineView(out));
        benchmark::DoNotOptimize(inst.gain);
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameBytes(planar)));
}

// The same number of distinct source frames as processFrames cycles through.
void copyFrames(benchmark::State& state, bool planar) {
    const size_t count = makeFrames(planar).size();
    std::vector<std::vector<uint8_t>> in(count, std::vector<uint8_t>(frameBytes(planar), 1));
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

// One kernel of a set on the frames of a format, cycled through.
enum class Kernel { CountPlane, CountXrgb, MapPlane, MapXrgb };

void runKernel(benchmark::State& state, const lumaglide::kernels::KernelSet* set, Kernel kernel,
               lumaglide::kernels::LevelTally need) {
    using namespace lumaglide::kernels;
    const bool planar = kernel == Kernel::CountPlane || kernel == Kernel::MapPlane;
    std::vector<HostFrame> frames = makeFrames(planar);
    HostFrame out = makeFrame(planar, 0);
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    PlaneTally planeTally;
    XrgbTally xrgbTally;
    size_t n = 0;
    for (auto _ : state) {
        // The rows as the frame pass hands them over, lowest address first.
        const RowsUpward r = upward(test::engineView(frames[n++ % frames.size()]).plane[0],
                                    test::engineView(out).plane[0], height);
        switch (kernel) {
            case Kernel::CountPlane: set->countPlane(r.source, width, height, need, planeTally); break;
            case Kernel::CountXrgb: set->countXrgb(r.source, width, height, need, xrgbTally); break;
            case Kernel::MapPlane: set->mapPlane(r.source, r.destination, width, height, table); break;
            case Kernel::MapXrgb: set->mapXrgb(r.source, r.destination, width, height, table); break;
        }
        benchmark::DoNotOptimize(planeTally);
        benchmark::DoNotOptimize(xrgbTally);
        benchmark::ClobberMemory();
    }
}

// Every kernel of every set the CPU runs, on the Y plane or the XRGB frame.
void registerKernelBenchmarks() {
    using namespace lumaglide::kernels;
    struct Entry {
        const char* name;
        Kernel kernel;
        LevelTally need;
    };
    const Entry entries[] = {
        {"countPlane_sum", Kernel::CountPlane, TallySum},     {"countPlane_histogram", Kernel::CountPlane, TallyHistogram},
        {"countXrgb_none", Kernel::CountXrgb, TallyNone},     {"countXrgb_sum", Kernel::CountXrgb, TallySum},
        {"countXrgb_histogram", Kernel::CountXrgb, TallyHistogram},
        {"mapPlane", Kernel::MapPlane, TallyNone},            {"mapXrgb", Kernel::MapXrgb, TallyNone},
    };
    for (const Entry& e : entries)
        for (int i = 0; i < kernelSetCount; ++i)
            if (cpuRuns(*kernelSets[i]))
                benchmark::RegisterBenchmark((std::string("kernel/") + e.name + "/" + kernelSets[i]->name).c_str(),
                                             runKernel, kernelSets[i], e.kernel, e.need)
                    ->Unit(benchmark::kMillisecond);
}

// Per format: the memcpy first, then every pass with every set the CPU runs.
void registerBenchmarks() {
    using lumaglide::kernels::kernelSets;
    for (bool planar : {false, true}) {
        const std::string format = planar ? "yuv420" : "xrgb";
        benchmark::RegisterBenchmark(("copyFrames/" + format + "_memcpy").c_str(), copyFrames, planar)
            ->Unit(benchmark::kMillisecond);
        for (int i = 0; i < lumaglide::kernels::kernelSetCount; ++i) {
            if (!lumaglide::kernels::cpuRuns(*kernelSets[i])) continue;
            for (bool sceneChange : {false, true}) {
                const std::string name = "processFrames/" + format + (sceneChange ? "_scene_change/" : "_smoothing/") +
                                         kernelSets[i]->name;
                benchmark::RegisterBenchmark(name.c_str(), processFrames, kernelSets[i], planar, sceneChange)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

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
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag != "--xrgb" && flag != "--yuv420") {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return 2;
        }
        framesFile[flag == "--yuv420"] = argv[i + 1];
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr, "%s takes a file\n", argv[argc - 1]);
        return 2;
    }
    registerBenchmarks();
    registerKernelBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
