// The settings in the host's scripts: the script function Config, the saved
// settings line that calls it, and the short description in the filter list.
#include <cstdio>

#include "engine/settings.h"
#include "plugin/plugin.h"

namespace lumaglide {
namespace {

// Reads the integer of each argument, unchecked, and applies the script
// function's rule (engine/settings.h).
void VDX_API scriptConfig(IVDXScriptInterpreter*, void* context, VDXScriptValue* arguments,
                          int argumentCount) noexcept {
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

bool VDX_API fssProc(VDXFilterActivation* fa, const VDXFilterFunctions*, char* buffer, int length) noexcept {
    formatSettingsLine(instanceOf(fa), buffer, length);
    return true;
}

// Cut to fit and zero-terminated; a length of 0 or less writes nothing.
void VDX_API stringProc2(const VDXFilterActivation* fa, const VDXFilterFunctions*, char* buffer,
                         int length) noexcept {
    const FilterInstance& s = instanceOf(fa);
    if (length > 0) std::snprintf(buffer, static_cast<size_t>(length), " (%d-%d)", s.minBrightness, s.maxBrightness);
}

void VDX_API stringProc(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer) noexcept {
    stringProc2(fa, ff, buffer, kStringProcLength);
}

}  // namespace lumaglide
