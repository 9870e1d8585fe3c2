// Defaults, the target curve and the whole-record copy of a FilterInstance.
#include "engine/instance.h"

#include <cstring>

#include "engine/numeric.h"
#include "engine/settings.h"

namespace lumaglide {
namespace {

// Sets the array's length; entries it gains become 0, the others keep their
// values. A length outside 0..capacity (never produced here) counts as 0.
template <int Capacity>
void resize(FixedIntArray<Capacity>& a, int length) {
    int old = (a.length >= 0 && a.length <= Capacity) ? a.length : 0;
    for (int i = old; i < length; ++i) a.values[i] = 0;
    for (int i = length; i < Capacity; ++i) a.values[i] = 0;
    a.length = length;
}

template <int Capacity>
void copyArray(FixedIntArray<Capacity>& dst, const FixedIntArray<Capacity>& src) {
    if (&dst == &src) return;
    std::memcpy(dst.values, src.values, sizeof dst.values);
    dst.length = src.length;
}

}  // namespace

void applyDefaults(FilterInstance& inst) {
    static_cast<FilterSettings&>(inst) = defaultSettings;
    resize(inst.prevSceneHistogram, sceneHistogramBins);
    for (int32_t& bin : inst.prevSceneHistogram.values) bin = 0;
    resize(inst.targetCurve, targetCurveEntries);
    inst.gain = 1.0;
    inst.blackLevel = 0;
    inst.graphBitmap = nullptr;
    inst.graphValid = false;
    inst.sourceLevel = 255;
}

// The curve has three regions: lo + i below curveStart, a cubic Hermite segment
// from (curveStart, lo + curveStart) towards (curveEnd, hi) with the two angles
// as end slopes, and hi from curveEnd on. The region bounds are clamped to the
// table, while the formulas use the settings as given; integer terms are formed
// in 64 bits and doubles saturate into int32, so no script value overflows.
void fillTargetCurve(const CurveLevels& c, int32_t* curve, int32_t entries) {
    const int32_t lo = c.minBrightness;
    const int32_t hi = c.maxBrightness;
    const int32_t cs = c.curveStart;
    const int32_t ce = c.curveEnd;
    const int32_t startIndex = clampInt(cs, 0, entries);
    const int32_t endIndex = clampInt(ce, 0, entries);

    for (int32_t i = 0; i < startIndex; ++i) curve[i] = saturateToInt32(int64_t{lo} + i);

    if (cs < ce) {
        const double s0 = c.startAngle / 50.0;
        const double s1 = c.endAngle / 50.0;
        const double k = (s1 + s0) - 2.0;
        const double span = static_cast<double>(int64_t{ce} - cs);
        const double rise = static_cast<double>(int64_t{hi} - lo - cs);
        const double base = static_cast<double>(int64_t{lo} + cs);
        for (int32_t i = startIndex; i < endIndex; ++i) {
            const double d = static_cast<double>(int64_t{i} - cs) / span;
            const double a = ((s1 - s0) - k * 3.0) * 0.5 * d * d;
            const double b = k * d * d * d;
            const double p = (a + b) + s0 * d;
            const double v = p * rise + base;
            int32_t n = c.step == 1 ? truncateToInt32(v)
                                    : saturateToInt32(int64_t{truncateToInt32(v / c.step)} * c.step);
            if (n > hi) n = hi;
            if (n < lo) n = lo;
            curve[i] = n;
        }
    }

    for (int32_t i = endIndex; i < entries; ++i) curve[i] = hi;
}

CurveLevels curveLevels(const FilterSettings& s) {
    return {s.minBrightness, s.maxBrightness, s.curveStart, s.curveEnd, s.startAngle, s.endAngle, 1};
}

void rebuildTargetCurve(FilterInstance& inst) {
    fillTargetCurve(curveLevels(inst), inst.targetCurve.values, targetCurveEntries);
    inst.graphValid = false;
}

void clearStoredHistogram(FilterInstance& inst) {
    const int length = inst.prevSceneHistogram.length;
    for (int i = 0; i < length && i < sceneHistogramBins; ++i) inst.prevSceneHistogram[i] = 0;
}

FilterInstance& copyInstance(FilterInstance& dst, const FilterInstance& src) {
    if (&dst == &src) return dst;
    static_cast<FilterSettings&>(dst) = src;
    copyArray(dst.prevSceneHistogram, src.prevSceneHistogram);
    copyArray(dst.targetCurve, src.targetCurve);
    dst.gain = src.gain;
    dst.blackLevel = src.blackLevel;
    dst.graphBitmap = src.graphBitmap;
    dst.graphValid = src.graphValid;
    dst.preview = src.preview;
    dst.sourceLevel = src.sourceLevel;
    return dst;
}

}  // namespace lumaglide
