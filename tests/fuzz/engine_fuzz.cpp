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
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/correction.h"
#include "engine/instance.h"
#include "engine/kernels/kernels.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
