// Times processFrame with every kernel set this CPU runs, on XRGB and planar
// 4:2:0 frames of two kinds: 1920x1080 with the frame in cache (one source
// frame over and over) and 3840x2160 from memory (distinct frames, 256 MiB
// of them, far beyond any last-level cache). Beside each, the two measures
// the pass is held to: a memcpy of the same frames, and a read pass over
// them (their sum); a read pass plus a copy is the floor of a pass that must
// read a frame to measure it and then read it again to write it. Also the
// pass on scene changes and each kernel alone, at 1080p, and the passes of
// the interleaved layouts beside their planar formats' (layout_passes.cpp).
// Prints, per pass, its time relative to memcpy and to the floor, and each
// layout's relative to its planar format's.
//
// Planar 4:2:0 of 10 bits (`yuv420p10`) runs as the front ends that hold a
// stream run it (engine/stream.h), on the same two kinds of frame.
//
// The 1080p frames are a noisy pattern, or read from raw files (bench/compare
// makes them, so that ffmpeg's filters run on the same frames):
//   lumaglide_bench [benchmark flags] [--xrgb FILE] [--yuv420 FILE] [--yuv420p10 FILE]
// FILE holds whole 1920x1080 frames, B, G, R, X bytes or Y, U, V planes (of
// 16-bit little-endian samples for yuv420p10).
#include <benchmark/benchmark.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bench/layout_passes.h"
#include "engine/correction.h"
#include "engine/kernels/kernels.h"
#include "engine/lifecycle.h"
#include "engine/stream.h"
#include "support/frames.h"
#include "support/instances.h"
#include "support/planar_frame.h"

namespace {

using lumaglide::FilterInstance;
namespace test = lumaglide::test;
namespace kernels = lumaglide::kernels;
using test::HostFrame;

// The two kinds of frame: their size and whether they stay in cache.
struct FrameKind {
    const char* name;
    int32_t width, height;
    bool inCache;  // one source frame, else distinct frames from memory
};
constexpr FrameKind hot1080p = {"1080p", 1920, 1080, true};
constexpr FrameKind memory4k = {"4k", 3840, 2160, false};
constexpr size_t fromMemoryBytes = size_t{256} << 20;

const char* formatName(bool planar) { return planar ? "yuv420" : "xrgb"; }

size_t frameBytes(bool planar, const FrameKind& k) {
    return HostFrame::packedBytes(planar ? lumaglide::FormatYuv420 : lumaglide::FormatXrgb8888, k.width, k.height);
}

size_t frameCount(bool planar, const FrameKind& k) {
    return k.inCache ? 1 : (fromMemoryBytes + frameBytes(planar, k) - 1) / frameBytes(planar, k);
}

HostFrame emptyFrame(bool planar, const FrameKind& k) {
    return planar ? test::yuv420Frame(k.width, k.height) : test::xrgbFrame(k.width, k.height);
}

std::string framesFile[2];  // per format (XRGB, planar): raw 1080p frames to use, or empty

// The first whole frame of a raw file, plane after plane.
HostFrame readFrame(bool planar, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(frameBytes(planar, hot1080p));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        std::fprintf(stderr, "no whole frame in %s\n", path.c_str()), std::exit(2);
    HostFrame f = emptyFrame(planar, hot1080p);
    const char* next = bytes.data();
    for (int p = 0; p < f.planes(); ++p)
        for (int32_t y = 0; y < f.rows(p); ++y, next += f.rowBytes(p))
            std::memcpy(&f.at(p, 0, y), next, static_cast<size_t>(f.rowBytes(p)));
    return f;
}

// The source frames of a format and kind, made once: copies of one frame.
std::vector<HostFrame>& sourceFrames(bool planar, const FrameKind& k) {
    static std::map<std::string, std::vector<HostFrame>> made;
    std::vector<HostFrame>& frames = made[std::string(formatName(planar)) + k.name];
    if (!frames.empty()) return frames;
    HostFrame first = emptyFrame(planar, k);
    if (k.inCache && !framesFile[planar].empty())
        first = readFrame(planar, framesFile[planar]);
    else
        test::fillPattern(first, 1, 16, 235);
    frames.push_back(std::move(first));
    while (frames.size() < frameCount(planar, k)) {
        frames.push_back(emptyFrame(planar, k));
        HostFrame& f = frames.back();
        for (int p = 0; p < f.planes(); ++p)
            for (int32_t y = 0; y < f.rows(p); ++y)
                std::memcpy(&f.at(p, 0, y), &frames[0].at(p, 0, y), static_cast<size_t>(f.rowBytes(p)));
    }
    return frames;
}

// The same bytes packed, for memcpy and the read pass.
const std::vector<std::vector<uint8_t>>& packedFrames(bool planar, const FrameKind& k) {
    static std::map<std::string, std::vector<std::vector<uint8_t>>> made;
    auto& frames = made[std::string(formatName(planar)) + k.name];
    if (frames.empty()) frames.assign(frameCount(planar, k), std::vector<uint8_t>(frameBytes(planar, k), 1));
    return frames;
}

void setCounters(benchmark::State& state, bool planar, const FrameKind& k) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frameBytes(planar, k)));
}

// The frame pass in a source mode: the default (average) or another.
void pass(benchmark::State& state, const kernels::KernelSet* set, bool planar, FrameKind k, bool sceneChange,
          int32_t sourceMode) {
    kernels::selectKernels(set->name);
    std::vector<HostFrame>& frames = sourceFrames(planar, k);
    HostFrame out = emptyFrame(planar, k);
    FilterInstance inst = test::readyInstance([&](FilterInstance& i) { i.sourceMode = sourceMode; });
    size_t n = 0;
    for (auto _ : state) {
        // A cleared store makes every frame a scene change; the same frame again smooths.
        if (sceneChange) lumaglide::clearStoredHistogram(inst);
        lumaglide::processFrame(inst, test::engineView(frames[n++ % frames.size()]), test::engineView(out));
        benchmark::DoNotOptimize(inst.gain);
        benchmark::ClobberMemory();
    }
    setCounters(state, planar, k);
}

// A memcpy of each packed frame in turn.
void copyEach(benchmark::State& state, const std::vector<std::vector<uint8_t>>& in) {
    std::vector<uint8_t> out(in[0].size());
    size_t n = 0;
    for (auto _ : state) {
        std::memcpy(out.data(), in[n++ % in.size()].data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Every byte read once with the widest vectors the CPU has, four loads in
// flight, the loads kept by OR-ing them together: as fast as the core can
// read, so that the floor is a lower bound for a pass that reads the frame.
#if defined(__x86_64__)
__attribute__((target("avx512f"))) uint64_t readAvx512(const uint8_t* p, size_t n) {
    __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
    size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        a = _mm512_or_si512(a, _mm512_loadu_si512(p + i));
        b = _mm512_or_si512(b, _mm512_loadu_si512(p + i + 64));
        c = _mm512_or_si512(c, _mm512_loadu_si512(p + i + 128));
        d = _mm512_or_si512(d, _mm512_loadu_si512(p + i + 192));
    }
    uint64_t rest = 0;
    for (; i < n; ++i) rest |= p[i];
    return static_cast<uint64_t>(_mm512_reduce_or_epi64(_mm512_or_si512(_mm512_or_si512(a, b), _mm512_or_si512(c, d)))) |
           rest;
}

__attribute__((target("avx2"))) uint64_t readAvx2(const uint8_t* p, size_t n) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        a = _mm256_or_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
        b = _mm256_or_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)));
        c = _mm256_or_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 64)));
        d = _mm256_or_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 96)));
    }
    const __m256i all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    uint64_t rest = 0;
    for (; i < n; ++i) rest |= p[i];
    return static_cast<uint64_t>(_mm256_extract_epi64(all, 0) | _mm256_extract_epi64(all, 1) |
                                 _mm256_extract_epi64(all, 2) | _mm256_extract_epi64(all, 3)) |
           rest;
}
#endif

uint64_t readScalar(const uint8_t* p, size_t n) {
    uint64_t a = 0, b = 0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint64_t x, y;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, p + i + 8, 8);
        a |= x, b |= y;
    }
    for (; i < n; ++i) a |= p[i];
    return a | b;
}

using ReadPass = uint64_t (*)(const uint8_t*, size_t);

ReadPass widestRead() {
#if defined(__x86_64__)
    if (kernels::cpuFeatures() & kernels::CpuAvx512F) return readAvx512;
    if (kernels::cpuFeatures() & kernels::CpuAvx2) return readAvx2;
#endif
    return readScalar;
}

// Every byte of each packed frame read once, by the widest read pass.
void readEach(benchmark::State& state, const std::vector<std::vector<uint8_t>>& in) {
    const ReadPass readAll = widestRead();
    size_t n = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& f = in[n++ % in.size()];
        benchmark::DoNotOptimize(readAll(f.data(), f.size()));
    }
}

void copy(benchmark::State& state, bool planar, FrameKind k) {
    copyEach(state, packedFrames(planar, k));
    setCounters(state, planar, k);
}

void read(benchmark::State& state, bool planar, FrameKind k) {
    readEach(state, packedFrames(planar, k));
    setCounters(state, planar, k);
}

// The formats that run as a stream: raw frames of them may come from a file.
const lumaglide::PixelFormatInfo& yuv420p10 = *lumaglide::planarFormat(lumaglide::Subsampling::Yuv420, 10);
std::string deepFramesFile;  // raw 1080p yuv420p10 frames to use, or empty

size_t streamFrameBytes(const lumaglide::PixelFormatInfo& f, const FrameKind& k) {
    size_t bytes = 0;
    for (int p = 0; p < f.planes; ++p) {
        const lumaglide::PlaneExtent e = lumaglide::writtenExtent(f, p, k.width, k.height);
        bytes += static_cast<size_t>(e.rowBytes) * static_cast<size_t>(e.rows);
    }
    return bytes;
}

size_t streamFrameCount(const lumaglide::PixelFormatInfo& f, const FrameKind& k) {
    return k.inCache ? 1 : (fromMemoryBytes + streamFrameBytes(f, k) - 1) / streamFrameBytes(f, k);
}

// The source frames of a stream format and kind, made once: noise over the
// limited range's levels (64..940 at 10 bits), or the file's first frame.
std::vector<test::PlanarFrame>& streamFrames(const lumaglide::PixelFormatInfo& f, const FrameKind& k) {
    static std::map<std::string, std::vector<test::PlanarFrame>> made;
    std::vector<test::PlanarFrame>& frames = made[std::string(f.name) + k.name];
    if (!frames.empty()) return frames;
    test::PlanarFrame first(f, k.width, k.height);
    std::ifstream in;
    if (k.inCache && !deepFramesFile.empty()) in.open(deepFramesFile, std::ios::binary);
    uint32_t s = 1;
    const uint32_t lo = 16u << (f.depth - 8), span = (235u - 16u) << (f.depth - 8);
    for (int p = 0; p < f.planes; ++p)
        for (int32_t y = 0; y < first.rows(p); ++y) {
            const size_t rowBytes = static_cast<size_t>(first.samples(p)) * static_cast<size_t>(f.bytesPerSample);
            if (in.is_open()) {
                if (!in.read(reinterpret_cast<char*>(first.row(p, y)), static_cast<std::streamsize>(rowBytes)))
                    std::fprintf(stderr, "no whole frame in %s\n", deepFramesFile.c_str()), std::exit(2);
                continue;
            }
            for (int32_t x = 0; x < first.samples(p); ++x) {
                s = s * 1664525u + 1013904223u;
                first.set(p, x, y, lo + (s >> 8) % (span + 1));
            }
        }
    while (frames.size() < streamFrameCount(f, k)) frames.push_back(first);
    return frames;
}

const std::vector<std::vector<uint8_t>>& packedStreamFrames(const lumaglide::PixelFormatInfo& f, const FrameKind& k) {
    static std::map<std::string, std::vector<std::vector<uint8_t>>> made;
    auto& frames = made[std::string(f.name) + k.name];
    if (frames.empty()) frames.assign(streamFrameCount(f, k), std::vector<uint8_t>(streamFrameBytes(f, k), 1));
    return frames;
}

void setStreamCounters(benchmark::State& state, const lumaglide::PixelFormatInfo& f, const FrameKind& k) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * streamFrameBytes(f, k)));
}

void streamPass(benchmark::State& state, const kernels::KernelSet* set, const lumaglide::PixelFormatInfo* f,
                FrameKind k, bool sceneChange) {
    kernels::selectKernels(set->name);
    std::vector<test::PlanarFrame>& frames = streamFrames(*f, k);
    test::PlanarFrame out(*f, k.width, k.height);
    FilterInstance inst = test::zeroFilledInstance();
    lumaglide::StreamState stream;
    lumaglide::startStream(inst, stream, *f);
    size_t n = 0;
    for (auto _ : state) {
        if (sceneChange) lumaglide::clearStoredHistogram(inst);
        lumaglide::processStreamFrame(inst, stream, frames[n++ % frames.size()].view(), out.view());
        benchmark::DoNotOptimize(inst.gain);
        benchmark::ClobberMemory();
    }
    setStreamCounters(state, *f, k);
}

void streamCopy(benchmark::State& state, const lumaglide::PixelFormatInfo* f, FrameKind k) {
    copyEach(state, packedStreamFrames(*f, k));
    setStreamCounters(state, *f, k);
}

void streamRead(benchmark::State& state, const lumaglide::PixelFormatInfo* f, FrameKind k) {
    readEach(state, packedStreamFrames(*f, k));
    setStreamCounters(state, *f, k);
}

// One kernel of a set on a 1080p frame in cache.
enum class Kernel {
    CountPlane, CountXrgb, CountPlaneLevels, CountXrgbLevels, MapPlane, MapXrgb, CountPlane16, CountPlane16Levels,
    MapPlane16
};

// The 16-bit kernels on the luma of a 10-bit 4:2:0 frame.
void runKernel16(benchmark::State& state, const kernels::KernelSet* set, Kernel kernel, kernels::LevelTally need) {
    test::PlanarFrame& source = streamFrames(yuv420p10, hot1080p)[0];
    test::PlanarFrame out(yuv420p10, hot1080p.width, hot1080p.height);
    std::vector<uint16_t> table(1024);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(1023 - i);
    uint32_t bins[32];
    kernels::PlaneTally16 tally;
    const kernels::SampleBits bits{10, 0};
    const int32_t w = hot1080p.width, h = hot1080p.height;
    for (auto _ : state) {
        const kernels::RowsUpward r = kernels::upward(source.view().plane[0], out.view().plane[0], h);
        if (kernel == Kernel::CountPlane16)
            set->countPlane16(r.source, w, h, bits, need, tally);
        else if (kernel == Kernel::CountPlane16Levels)
            set->countPlane16Levels(r.source, w, h, bits, 512, 0, bins);
        else
            set->mapPlane16(r.source, r.destination, w, h, bits, table.data());
        benchmark::DoNotOptimize(tally);
        benchmark::ClobberMemory();
    }
}

void runKernel(benchmark::State& state, const kernels::KernelSet* set, Kernel kernel, kernels::LevelTally need) {
    const bool planar = kernel == Kernel::CountPlane || kernel == Kernel::CountPlaneLevels || kernel == Kernel::MapPlane;
    HostFrame& source = sourceFrames(planar, hot1080p)[0];
    HostFrame out = emptyFrame(planar, hot1080p);
    uint8_t table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
    kernels::PlaneTally planeTally;
    kernels::XrgbTally xrgbTally;
    uint32_t levels[kernels::levelWindow];
    const int32_t w = hot1080p.width, h = hot1080p.height;
    for (auto _ : state) {
        // The rows as the frame pass hands them over, lowest address first.
        const kernels::RowsUpward r =
            kernels::upward(test::engineView(source).plane[0], test::engineView(out).plane[0], h);
        switch (kernel) {
            case Kernel::CountPlane: set->countPlane(r.source, w, h, need, planeTally); break;
            case Kernel::CountXrgb: set->countXrgb(r.source, w, h, need, xrgbTally); break;
            // A window in the middle of the levels, where a median is found.
            case Kernel::CountPlaneLevels: set->countPlaneLevels(r.source, w, h, 120, levels); break;
            case Kernel::CountXrgbLevels: set->countXrgbLevels(r.source, w, h, 120, levels); break;
            case Kernel::MapPlane: set->mapPlane(r.source, r.destination, w, h, table); break;
            case Kernel::MapXrgb: set->mapXrgb(r.source, r.destination, w, h, table); break;
        }
        benchmark::DoNotOptimize(planeTally);
        benchmark::DoNotOptimize(xrgbTally);
        benchmark::DoNotOptimize(levels);
        benchmark::ClobberMemory();
    }
}

void registerKernelBenchmarks() {
    using kernels::TallyBins, kernels::TallyNone, kernels::TallySum;
    struct Entry {
        const char* name;
        Kernel kernel;
        kernels::LevelTally need;
    };
    const Entry entries[] = {
        {"countPlane_sum", Kernel::CountPlane, TallySum},     {"countPlaneLevels", Kernel::CountPlaneLevels, TallyNone},
        {"countXrgb_none", Kernel::CountXrgb, TallyNone},     {"countXrgb_sum", Kernel::CountXrgb, TallySum},
        {"countXrgb_bins", Kernel::CountXrgb, TallyBins},     {"countXrgbLevels", Kernel::CountXrgbLevels, TallyNone},
        {"mapPlane", Kernel::MapPlane, TallyNone},            {"mapXrgb", Kernel::MapXrgb, TallyNone},
        {"countPlane16_sum", Kernel::CountPlane16, TallySum}, {"countPlane16Levels", Kernel::CountPlane16Levels, TallyNone},
        {"mapPlane16", Kernel::MapPlane16, TallyNone},
    };
    for (const Entry& e : entries)
        for (int i = 0; i < kernels::kernelSetCount; ++i)
            if (kernels::cpuRuns(*kernels::kernelSets[i]))
                benchmark::RegisterBenchmark(
                    (std::string("kernel/") + e.name + "/" + kernels::kernelSets[i]->name).c_str(),
                    e.kernel == Kernel::CountPlane16 || e.kernel == Kernel::CountPlane16Levels ||
                            e.kernel == Kernel::MapPlane16
                        ? runKernel16
                        : runKernel,
                    kernels::kernelSets[i], e.kernel, e.need)
                    ->Unit(benchmark::kMillisecond);
}

// Per format and kind: memcpy and the read pass, then the pass with every
// set the CPU runs: names `what/format_kind[/set]`.
void registerBenchmarks() {
    for (bool planar : {false, true})
        for (const FrameKind& k : {hot1080p, memory4k}) {
            const std::string frames = std::string(formatName(planar)) + "_" + k.name;
            benchmark::RegisterBenchmark(("memcpy/" + frames).c_str(), copy, planar, k)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("read/" + frames).c_str(), read, planar, k)->Unit(benchmark::kMillisecond);
            for (int i = 0; i < kernels::kernelSetCount; ++i) {
                const kernels::KernelSet* set = kernels::kernelSets[i];
                if (!kernels::cpuRuns(*set)) continue;
                benchmark::RegisterBenchmark(("pass/" + frames + "/" + set->name).c_str(), pass, set, planar, k, false,
                                             lumaglide::SourceAverage)
                    ->Unit(benchmark::kMillisecond);
                if (!k.inCache) continue;
                benchmark::RegisterBenchmark(("pass_median/" + frames + "/" + set->name).c_str(), pass, set, planar, k,
                                             false, lumaglide::SourceMedian)
                    ->Unit(benchmark::kMillisecond);
                benchmark::RegisterBenchmark(("pass_scene_change/" + frames + "/" + set->name).c_str(), pass, set,
                                             planar, k, true, lumaglide::SourceAverage)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    for (const FrameKind& k : {hot1080p, memory4k}) {
        const std::string frames = std::string("yuv420p10_") + k.name;
        const lumaglide::PixelFormatInfo* f = &yuv420p10;
        benchmark::RegisterBenchmark(("memcpy/" + frames).c_str(), streamCopy, f, k)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("read/" + frames).c_str(), streamRead, f, k)->Unit(benchmark::kMillisecond);
        for (int i = 0; i < kernels::kernelSetCount; ++i) {
            const kernels::KernelSet* set = kernels::kernelSets[i];
            if (!kernels::cpuRuns(*set)) continue;
            benchmark::RegisterBenchmark(("pass/" + frames + "/" + set->name).c_str(), streamPass, set, f, k, false)
                ->Unit(benchmark::kMillisecond);
            if (k.inCache)
                benchmark::RegisterBenchmark(("pass_scene_change/" + frames + "/" + set->name).c_str(), streamPass, set,
                                             f, k, true)
                    ->Unit(benchmark::kMillisecond);
        }
    }
}

// Prints each pass's time relative to the memcpy and to the floor (read
// pass plus memcpy) of its frames.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/'), next = name.find('/', slash + 1);
            const std::string what = name.substr(0, slash), frames = name.substr(slash + 1, next - slash - 1);
            const double t = run.GetAdjustedRealTime();
            if (what == "layout") {
                if (run.run_type == Run::RT_Iteration) lumaglide::bench::recordLayoutRun(name, t, layouts_);
            } else if (what == "memcpy" || what == "read") {
                (what == "memcpy" ? copy_ : read_)[frames] = t;
            } else if (copy_.count(frames) && read_.count(frames)) {
                char line[200];
                std::snprintf(line, sizeof line, "%s: %.2fx memcpy, %.2fx the floor", name.c_str(), t / copy_[frames],
                              t / (copy_[frames] + read_[frames]));
                ratios_.push_back(line);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const std::string& r : ratios_) GetOutputStream() << r << "\n";
        for (const std::string& r : lumaglide::bench::layoutRatios(layouts_)) GetOutputStream() << r << "\n";
    }

private:
    std::map<std::string, double> copy_, read_, layouts_;
    std::vector<std::string> ratios_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--yuv420p10") {
            deepFramesFile = argv[i + 1];
            continue;
        }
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
    lumaglide::bench::registerLayoutBenchmarks();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
