// The per-instance record of the filter: its nine settings, the target curve
// derived from them, the adaptation state carried from frame to frame, and the
// state of the settings dialog.
//
// The host allocates the record zero-filled, copies it byte for byte and frees
// it without any callback. So the record owns no heap memory: the two
// "growable" arrays are fixed-capacity storage with a length, and a zero-filled
// record is a valid uninitialised one (both arrays empty, no bitmap, no
// preview). The bitmap and the preview interface are opaque handles here.
#pragma once

#include <cstdint>
#include <type_traits>

class IVDXFilterPreview;  // the host's preview interface, lent while the dialog is open

namespace lumaglide {

// Which statistic of a frame is its source level. Other stored values give 0.
enum SourceMode : int32_t {
    SourceMax = 0,
    SourceAverage = 1,
    SourceMedian = 2,
};

// The nine user settings, in the order of the script call's arguments. Their
// names, defaults and ranges are in engine/settings.h.
struct FilterSettings {
    int32_t minBrightness;         // lowest output level; lower end of the curve
    int32_t maxBrightness;         // highest output level; curve value from curveEnd on
    int32_t dynamicity;            // per cent of the new frame's mapping taken per frame; 0 = uninitialised
    int32_t sceneChangeThreshold;  // scene-histogram difference, in per cent, that makes a scene change
    int32_t curveEnd;              // source level at which the curve reaches maxBrightness
    int32_t startAngle;            // slope of the cubic at curveStart, in fiftieths
    int32_t sourceMode;            // a SourceMode, stored as given
    int32_t curveStart;            // source level at which the cubic begins
    int32_t endAngle;              // slope of the cubic at curveEnd, in fiftieths
};

// An int32 array of fixed capacity with a current length. Entries past the
// length are kept zero, so that records holding equal arrays are equal byte
// for byte.
template <int Capacity>
struct FixedIntArray {
    int32_t length;
    int32_t values[Capacity];

    static constexpr int capacity = Capacity;
    int32_t& operator[](int i) { return values[i]; }
    const int32_t& operator[](int i) const { return values[i]; }
};

constexpr int sceneHistogramBins = 96;
constexpr int targetCurveEntries = 256;

using GraphBitmapHandle = void*;  // the dialog's bitmap; owned by the dialog code

struct FilterInstance : FilterSettings {
    FixedIntArray<sceneHistogramBins> prevSceneHistogram;  // scene histogram of the last corrected frame
    FixedIntArray<targetCurveEntries> targetCurve;         // desired output level per source level
    double gain;                                           // smoothed gain of the level mapping
    int32_t blackLevel;                                    // smoothed black level of the level mapping
    GraphBitmapHandle graphBitmap;                         // the 256x256 curve graph, or null
    bool graphValid;                                       // graphBitmap shows the current curve and marker
    IVDXFilterPreview* preview;                            // host preview while the dialog is open, else null
    int32_t sourceLevel;                                   // last recorded source level; the graph marks it
};

static_assert(std::is_trivially_copyable<FilterInstance>::value,
              "the host copies instances byte for byte");

// Sets every field to its default except preview. The histogram becomes 96
// zeros; the curve becomes 256 entries, keeping the values it already had.
void applyDefaults(FilterInstance& inst);

// A record whose dynamicity is 0 is uninitialised.
inline bool isUninitialised(const FilterInstance& inst) { return inst.dynamicity == 0; }

// Applies the defaults to an uninitialised record; leaves any other alone.
inline void initialiseIfNeeded(FilterInstance& inst) {
    if (isUninitialised(inst)) applyDefaults(inst);
}

// Sets every entry of prevSceneHistogram to 0, keeping its length: the next
// frame is then a scene change and shows its own mapping at once, without
// smoothing from earlier frames.
void clearStoredHistogram(FilterInstance& inst);

// Recomputes all 256 curve entries from the settings and clears graphValid.
// The curve must already hold 256 entries.
void rebuildTargetCurve(FilterInstance& inst);

// The settings a target curve is made from, in the levels of the curve's
// depth (the angles are slopes, the same at every depth), and the step of
// one 8-bit level in those levels: the cubic's values are truncated to whole
// 8-bit levels, as at 8 bits.
struct CurveLevels {
    int32_t minBrightness, maxBrightness, curveStart, curveEnd, startAngle, endAngle;
    int32_t step;
};
CurveLevels curveLevels(const FilterSettings& settings);

// The target curve for source levels 0..entries - 1, as rebuildTargetCurve
// builds the record's 256 entries.
void fillTargetCurve(const CurveLevels& levels, int32_t* curve, int32_t entries);

// Copies every field of src into dst, arrays with their lengths; returns dst.
FilterInstance& copyInstance(FilterInstance& dst, const FilterInstance& src);

}  // namespace lumaglide
