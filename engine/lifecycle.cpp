// Starting a record and changing its settings (engine/lifecycle.h). The
// settings line's rule is in settings_line.cpp, with the parser it needs.
#include "engine/lifecycle.h"

namespace lumaglide {

void startInstance(FilterInstance& inst) {
    initialiseIfNeeded(inst);
    rebuildTargetCurve(inst);
}

void settingChanged(FilterInstance& inst, const SettingInfo& setting) {
    if (setting.shapesCurve) rebuildTargetCurve(inst);
    if (setting.restartsSmoothing) restartSmoothing(inst);
}

bool changeSetting(FilterInstance& inst, const SettingInfo& setting, int32_t value) {
    int32_t& stored = inst.*setting.member;
    if (stored == value) return false;
    stored = value;
    settingChanged(inst, setting);
    return true;
}

void applyLimitedRange(FilterSettings& settings, bool minimumGiven, bool maximumGiven) {
    if (!minimumGiven) settings.minBrightness = limitedRangeLimits.minimum;
    if (!maximumGiven) settings.maxBrightness = limitedRangeLimits.maximum;
}

}  // namespace lumaglide
