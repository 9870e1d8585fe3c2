// The script function's argument rule and the saved settings line: what the
// module needs of the settings. Parsing a line is in settings_line.cpp.
#include "engine/settings.h"

#include <cstdio>

namespace lumaglide {

static_assert(sizeof(FilterSettings) == settingCount * sizeof(int32_t), "the table covers every setting");

void applyConfigArguments(FilterInstance& inst, const int32_t* arguments, int count) {
    initialiseIfNeeded(inst);
    if (count < requiredConfigArguments) return;
    for (int i = 0; i < requiredConfigArguments; ++i) inst.*settingsTable[i].member = arguments[i];
    const bool all = count == settingCount;
    inst.curveStart = all ? arguments[requiredConfigArguments] : 0;
    inst.endAngle = all ? arguments[requiredConfigArguments + 1] : 0;
    rebuildTargetCurve(inst);
}

void formatSettingsLine(const FilterSettings& settings, char* buffer, int length) {
    if (length <= 0) return;
    char line[settingsLineMaxLength + 1];
    int at = std::snprintf(line, sizeof line, "Config(");
    for (int i = 0; i < settingCount; ++i)
        at += std::snprintf(line + at, sizeof line - static_cast<size_t>(at), i ? ", %d" : "%d",
                            settings.*settingsTable[i].member);
    std::snprintf(line + at, sizeof line - static_cast<size_t>(at), ")");
    std::snprintf(buffer, static_cast<size_t>(length), "%s", line);
}

}  // namespace lumaglide
