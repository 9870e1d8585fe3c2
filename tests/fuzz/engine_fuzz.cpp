// Fuzz target: the engine called directly, on any kernel set the CPU runs
// (the input picks it), with any state in the record: any nine settings, any
// adaptation state (black level, gain, source level) and any stored scene
// histogram, the target curve built from the settings or left as any
// values, then frames of any format of the engine's table (XRGB and 8-bit
// 4:2:0 through the record's pass, the others, the interleaved layouts
// among them, through a stream) and either row order, with padded rows, of
// any bytes (words above the depth too).
// The engine must not fault (the sanitizers watch it), must keep the source
// level within the depth's levels and write nothing beyond the rows.
//
// An input that starts with the byte 0xB1 measures a giant 4:2:0 frame
// instead: more samples a plane than one counting call may take, so that the
// statistics count it in blocks, made of one row of each plane repeated
// through a pitch of 0 (a few kilobytes of memory), on the fastest set the
// CPU runs. Every figure must be what the row, counted once here and scaled
// by the rows, gives. The seed corpus holds two (giant_plane_*.bin).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/correction.h"
#include "engine/instance.h"
#include "engine/kernels/kernels.h"
#include "engine/numeric.h"
#include "engine/statistics.h"
#include "engine/stream.h"
#include "support/frames.h"
#include "support/planar_frame.h"
#include "fuzz/fuzz_check.h"

using namespace lumaglide;

namespace {

using lumaglide::test::check;

// Settings of any int32, or (half the time) within the dialog's ranges, where
// most of the engine's branches are.
int32_t setting(FuzzedDataProvider& p) {
    return p.ConsumeBool() ? p.ConsumeIntegral<int32_t>() : p.ConsumeIntegralInRange<int32_t>(-2, 260);
}

void fill(test::HostFrame& f, FuzzedDataProvider& p) {
    for (int pl = 0; pl < f.planes(); ++pl)
        for (int32_t y = 0; y < f.rows(pl); ++y)
            for (int32_t x = 0; x < f.rowBytes(pl); ++x) f.at(pl, x, y) = p.ConsumeIntegral<uint8_t>();
}

// The giant frame: a width of 4096 to 65536 and just enough rows that the
// luma plane holds more than kernels::countLimit samples, or a few more.
void measureGiantFrame(FuzzedDataProvider& p) {
    const int32_t width = p.ConsumeIntegralInRange<int32_t>(4096, 65536);
    const int32_t height =
        static_cast<int32_t>(kernels::countLimit / static_cast<uint64_t>(width)) + p.ConsumeIntegralInRange<int32_t>(1, 3);
    const int32_t mode = p.ConsumeIntegralInRange<int32_t>(SourceMax, SourceMedian + 1);
    std::vector<uint8_t> rows[3];
    const int32_t widths[3] = {width, width / 2, width / 2}, heights[3] = {height, height / 2, height / 2};
    const std::vector<uint8_t> content = p.ConsumeRemainingBytes<uint8_t>();
    for (int pl = 0; pl < 3; ++pl) {
        rows[pl].resize(static_cast<size_t>(widths[pl]));
        for (size_t x = 0; x < rows[pl].size(); ++x)
            rows[pl][x] = content.empty() ? 0 : content[(x * 3 + static_cast<size_t>(pl)) % content.size()];
    }
    FrameView view{FormatYuv420, width, height, {}};
    for (int pl = 0; pl < 3; ++pl) view.plane[pl] = {rows[pl].data(), 0};
    kernels::selectKernels("");
    const FrameStats stats = measureFrame(view, width, height, mode);

    // The row counted once, in 64 bits, and scaled by the rows.
    int64_t levels[256] = {}, sum = 0;
    for (uint8_t v : rows[0]) ++levels[v], sum += v;
    const int64_t pixels = int64_t{width} * height;
    for (int pl = 0; pl < 3; ++pl) {
        int64_t bins[32] = {};
        for (uint8_t v : rows[pl]) ++bins[v / 8];
        for (int b = 0; b < 32; ++b)
            check(stats.sceneHistogram.bins[pl * 32 + b] == saturateToInt32(bins[b] * heights[pl]),
                  "a scene bin of a giant frame is not its row's count times its rows");
    }
    int32_t low = 255, high = 0;
    for (int i = 255; i >= 0; --i)
        if (levels[i]) low = i;
    for (int i = 0; i < 256; ++i)
        if (levels[i]) high = i;
    int32_t source = 0;
    if (mode == SourceMax) source = high;
    if (mode == SourceAverage) source = static_cast<int32_t>(sum * height / pixels);
    if (mode == SourceMedian) {
        int64_t running = 0;
        source = 255;
        for (int i = 0; i < 256; ++i)
            if ((running += levels[i] * height) >= pixels / 2) {
                source = i;
                break;
            }
    }
    check(stats.lowLevel == low && stats.highLevel == high, "a giant frame's lowest or highest level");
    check(stats.sourceLevel == source, "a giant frame's source level");
    check(stats.pixelCount == saturateToInt32(pixels), "a giant frame's pixel count");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 0xB1) {
        FuzzedDataProvider giant(data + 1, size - 1);
        measureGiantFrame(giant);
        return 0;
    }
    FuzzedDataProvider p(data, size);
    // A set the CPU refuses falls back to the best one below it.
    kernels::selectKernels(kernels::kernelSets[p.ConsumeIntegralInRange<int>(0, kernels::kernelSetCount - 1)]->name);
    FilterInstance inst;
    std::memset(&inst, 0, sizeof inst);
    inst.minBrightness = setting(p);
    inst.maxBrightness = setting(p);
    inst.dynamicity = setting(p);
    inst.sceneChangeThreshold = setting(p);
    inst.curveEnd = setting(p);
    inst.startAngle = setting(p);
    inst.sourceMode = setting(p);
    inst.curveStart = setting(p);
    inst.endAngle = setting(p);
    if (p.ConsumeBool()) initialiseIfNeeded(inst);
    if (p.ConsumeBool()) {
        rebuildTargetCurve(inst);
    } else {
        inst.targetCurve.length = targetCurveEntries;
        for (int i = 0; i < targetCurveEntries; ++i) inst.targetCurve[i] = p.ConsumeIntegral<int32_t>();
    }
    if (p.ConsumeBool()) {
        inst.prevSceneHistogram.length = sceneHistogramBins;
        for (int i = 0; i < sceneHistogramBins; ++i) inst.prevSceneHistogram[i] = p.ConsumeIntegral<int32_t>();
    }
    inst.blackLevel = p.ConsumeBool() ? p.ConsumeIntegral<int32_t>() : p.ConsumeIntegralInRange<int32_t>(0, 255);
    inst.gain = p.ConsumeBool() ? p.ConsumeFloatingPoint<double>() : p.ConsumeFloatingPointInRange<double>(0.0, 8.0);
    inst.sourceLevel = p.ConsumeIntegral<int32_t>();

    const PixelFormatInfo& pixelFormat = pixelFormats.formats[p.ConsumeIntegralInRange<int>(0, pixelFormatCount - 1)];
    const bool xrgb = pixelFormat.code == FormatXrgb8888;
    const int32_t width = p.ConsumeIntegralInRange<int32_t>(1, 40), height = p.ConsumeIntegralInRange<int32_t>(1, 40);
    const int padding = p.ConsumeIntegralInRange<int>(0, 8);
    if (!xrgb && pixelFormat.code != FormatYuv420) {
        // The stream's pass, on the record's state as it is: no start to clear it.
        StreamState stream;
        prepareStream(stream, pixelFormat);
        for (int frames = p.ConsumeIntegralInRange<int>(1, 4); frames > 0 && p.remaining_bytes() > 0; --frames) {
            test::PlanarFrame source(pixelFormat, width, height, p.ConsumeBool(), padding);
            test::PlanarFrame destination(pixelFormat, width, height, p.ConsumeBool(), padding, 0x5A);
            for (int pl = 0; pl < pixelFormat.planes; ++pl)
                for (int32_t y = 0; y < source.rows(pl); ++y)
                    for (int32_t x = 0; x < source.samples(pl); ++x) source.set(pl, x, y, p.ConsumeIntegral<uint16_t>());
            const FrameStats stats = measureFormatFrame(source.view(), pixelFormat, width, height, inst.sourceMode);
            check(stats.sourceLevel >= 0 && stats.sourceLevel <= maxLevel(pixelFormat),
                  "a source level outside the depth's levels");
            processStreamFrame(inst, stream, source.view(), destination.view());
            check(destination.paddingIntact(), "a write beyond a row");
        }
        return 0;
    }
    for (int frames = p.ConsumeIntegralInRange<int>(1, 4); frames > 0 && p.remaining_bytes() > 0; --frames) {
        const int32_t format = pixelFormat.code;
        auto order = [&] { return p.ConsumeBool() ? test::RowOrder::BottomUp : test::RowOrder::TopDown; };
        test::HostFrame source(format, width, height, order(), padding);
        test::HostFrame destination(format, width, height, order(), padding, 0x5A);
        fill(source, p);
        const FrameStats stats = measureFrame(test::engineView(source), width, height, inst.sourceMode);
        check(stats.sourceLevel >= 0 && stats.sourceLevel <= 255, "a source level outside 0..255");
        processFrame(inst, test::engineView(source), test::engineView(destination));
        check(destination.paddingIntact(), "a write beyond a row");
    }
    return 0;
}
