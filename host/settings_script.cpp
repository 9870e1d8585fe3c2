// The settings in the host's scripts: the script function Config, the saved
// settings line that calls it, and the short description in the filter list.
#include <cstdio>

#include "host/filter_module.h"

namespace lumaglide {
namespace {

// Stores the arguments in stored order, unchecked. Fewer than seven change
// nothing; only exactly nine set curveStart and endAngle, any other count
// sets both to 0.
void scriptConfig(IVDXScriptInterpreter*, void* context, VDXScriptValue* arguments, int argumentCount) {
    FilterInstance& inst = instanceOf(static_cast<const VDXFilterActivation*>(context));
    initialiseIfNeeded(inst);
    if (argumentCount < 7) return;

    inst.minBrightness = arguments[0].u.i;
    inst.maxBrightness = arguments[1].u.i;
    inst.dynamicity = arguments[2].u.i;
    inst.sceneChangeThreshold = arguments[3].u.i;
    inst.curveEnd = arguments[4].u.i;
    inst.startAngle = arguments[5].u.i;
    inst.sourceMode = arguments[6].u.i;
    const bool all = argumentCount == 9;
    inst.curveStart = all ? arguments[7].u.i : 0;
    inst.endAngle = all ? arguments[8].u.i : 0;
    rebuildTargetCurve(inst);
}

const VDXScriptFunctionDef scriptFunctions[] = {
    {scriptConfig, "Config", "0iiiiiiiii"},
    {nullptr, nullptr, nullptr},
};

// Formats into a buffer of `length` bytes, cut to fit and zero-terminated.
// A length of 0 or less writes nothing.
template <typename... Args>
void formatInto(char* buffer, int length, const char* format, Args... args) {
    if (length <= 0) return;
    std::snprintf(buffer, static_cast<size_t>(length), format, args...);
}

constexpr int kStringProcLength = 80;

}  // namespace

VDXScriptObject scriptObject = {nullptr, scriptFunctions, nullptr};

bool fssProc(VDXFilterActivation* fa, const VDXFilterFunctions*, char* buffer, int length) {
    const FilterInstance& s = instanceOf(fa);
    formatInto(buffer, length, "Config(%d, %d, %d, %d, %d, %d, %d, %d, %d)", s.minBrightness, s.maxBrightness,
               s.dynamicity, s.sceneChangeThreshold, s.curveEnd, s.startAngle, s.sourceMode, s.curveStart,
               s.endAngle);
    return true;
}

void stringProc2(const VDXFilterActivation* fa, const VDXFilterFunctions*, char* buffer, int length) {
    const FilterInstance& s = instanceOf(fa);
    formatInto(buffer, length, " (%d-%d)", s.minBrightness, s.maxBrightness);
}

void stringProc(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer) {
    stringProc2(fa, ff, buffer, kStringProcLength);
}

}  // namespace lumaglide
