// The settings in the host's scripts: the script function Config, the saved
// settings line that calls it, and the short description in the filter list.
#include <cstdio>

#include "engine/settings.h"
#include "host/filter_module.h"

namespace lumaglide {
namespace {

// Reads the integer of each argument, unchecked, and applies the script
// function's rule (engine/settings.h).
void scriptConfig(IVDXScriptInterpreter*, void* context, VDXScriptValue* arguments, int argumentCount) {
    FilterInstance& inst = instanceOf(static_cast<const VDXFilterActivation*>(context));
    int32_t values[settingCount] = {};
    const int taken = argumentCount < settingCount ? argumentCount : settingCount;
    for (int i = 0; i < taken; ++i) values[i] = arguments[i].u.i;
    applyConfigArguments(inst, values, argumentCount);
}

const VDXScriptFunctionDef scriptFunctions[] = {
    {scriptConfig, "Config", "0iiiiiiiii"},
    {nullptr, nullptr, nullptr},
};

constexpr int kStringProcLength = 80;

}  // namespace

VDXScriptObject scriptObject = {nullptr, scriptFunctions, nullptr};

bool fssProc(VDXFilterActivation* fa, const VDXFilterFunctions*, char* buffer, int length) {
    formatSettingsLine(instanceOf(fa), buffer, length);
    return true;
}

// Cut to fit and zero-terminated; a length of 0 or less writes nothing.
void stringProc2(const VDXFilterActivation* fa, const VDXFilterFunctions*, char* buffer, int length) {
    const FilterInstance& s = instanceOf(fa);
    if (length > 0) std::snprintf(buffer, static_cast<size_t>(length), " (%d-%d)", s.minBrightness, s.maxBrightness);
}

void stringProc(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer) {
    stringProc2(fa, ff, buffer, kStringProcLength);
}

}  // namespace lumaglide
