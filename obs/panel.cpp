// The properties panel and the saved settings (obs/panel.h).
#include "obs/panel.h"

#include <cmath>
#include <cstdint>
#include <string>

#include <obs-module.h>

#include "engine/lifecycle.h"
#include "engine/settings.h"
#include "obs/texts.h"

namespace lumaglide::obs {
namespace {

// The saved settings' key of the settings line last taken.
constexpr const char* takenLineKey = "configTaken";
// The messages name the line as the panel does.
constexpr const char* lineSource = "the settings line";

// Values beyond the range stop at its ends instead of wrapping: 3000000000 becomes 2147483647.
int32_t clampToInt32(long long v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// An angle's slider shows the slope; the setting is in its units.
int32_t angleFromSlope(double slope) {
    const double units = slope * angleUnitsPerSlope;
    // Both ends are tested before rounding, because lround returns a long, which has 32 bits on
    // Windows, and its result is unspecified when the value does not fit.
    if (!(units > INT32_MIN)) return INT32_MIN;  // NaN too
    if (units >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    // Rounding, not truncation, brings a saved angle back unchanged: 7 units that return from the
    // division and multiplication as 6.9999999 are still 7.
    return static_cast<int32_t>(std::lround(units));
}

double slopeFromAngle(int32_t angle) { return static_cast<double>(angle) / angleUnitsPerSlope; }

// Angles are saved as doubles and the other kinds as integers under the same names, so this choice
// must match the ones in writeSettings and setDefaults.
int32_t readSetting(obs_data_t* settings, const SettingInfo& s) {
    if (s.kind == SettingKind::Angle) return angleFromSlope(obs_data_get_double(settings, s.name));
    return clampToInt32(obs_data_get_int(settings, s.name));
}

// Setting a value makes it a user value even where it equals the default. After a line is taken,
// both brightness limits therefore count as given, and limited-range frames keep them.
void writeSettings(obs_data_t* settings, const FilterSettings& values) {
    for (const SettingInfo& s : settingsTable) {
        if (s.kind == SettingKind::Angle)
            obs_data_set_double(settings, s.name, slopeFromAngle(values.*s.member));
        else
            obs_data_set_int(settings, s.name, values.*s.member);
    }
}

// A record holding the panel's values, ready as a stream's start makes it.
FilterInstance recordOf(obs_data_t* settings) {
    FilterInstance record{};
    startInstance(record);
    for (const SettingInfo& s : settingsTable) record.*s.member = readSetting(settings, s);
    // The second start works on the panel's values, which the loop has just put over those of the
    // first; it is here that a set with dynamicity 0 becomes the defaults.
    startInstance(record);
    return record;
}

obs_property_t* addSetting(obs_properties_t* props, const SettingInfo& s) {
    const char* label = obs_module_text(s.name);
    switch (s.kind) {
        case SettingKind::Angle:
            // The step is the slope of one unit, so each step of the slider moves the setting by a
            // whole unit.
            return obs_properties_add_float_slider(props, s.name, label, slopeFromAngle(s.minimum),
                                                   slopeFromAngle(s.maximum), slopeFromAngle(1));
        case SettingKind::Choice: {
            obs_property_t* p = obs_properties_add_list(props, s.name, label, OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
            // Each number from minimum to maximum is used as an index by sourceModeKey, so the
            // table's range must not go beyond the words listed there.
            for (int32_t mode = s.minimum; mode <= s.maximum; ++mode)
                obs_property_list_add_int(p, obs_module_text(sourceModeKey(mode).c_str()), mode);
            return p;
        }
        case SettingKind::Percent: {
            obs_property_t* p = obs_properties_add_int_slider(props, s.name, label, s.minimum, s.maximum, 1);
            obs_property_int_set_suffix(p, " %");
            return p;
        }
        case SettingKind::Level: break;
    }
    return obs_properties_add_int_slider(props, s.name, label, s.minimum, s.maximum, 1);
}

}  // namespace

// These are stored as defaults, not user values, which is how readSettings can tell a brightness
// limit that nobody has set.
void setDefaults(obs_data_t* settings) {
    for (const SettingInfo& s : settingsTable) {
        if (s.kind == SettingKind::Angle)
            obs_data_set_default_double(settings, s.name, slopeFromAngle(s.defaultValue));
        else
            obs_data_set_default_int(settings, s.name, s.defaultValue);
    }
    obs_data_set_default_string(settings, configKey, "");
}

obs_properties_t* makeProperties(void* owner, obs_property_modified2_t lineEdited) {
    obs_properties_t* props = obs_properties_create();
    for (const SettingInfo& s : settingsTable)
        obs_property_set_long_description(addSetting(props, s), obs_module_text(descriptionKey(s.name).c_str()));
    obs_property_t* line = obs_properties_add_text(props, configKey, obs_module_text(configKey), OBS_TEXT_DEFAULT);
    obs_property_set_long_description(line, obs_module_text(descriptionKey(configKey).c_str()));
    // Without an owner there is no filter to take the line, so the panel is built without the
    // callback, which would otherwise be handed a null filter.
    if (owner) obs_property_set_modified_callback2(line, lineEdited, owner);
    return props;
}

GivenSettings readSettings(obs_data_t* settings) {
    const FilterInstance record = recordOf(settings);
    GivenSettings given{};
    given.values = record;
    // The test is whether a value was set, not whether it differs from the default: a limit moved
    // and then put back to its default still counts as given.
    given.minimumGiven = obs_data_has_user_value(settings, settingsTable[settingIndex(&FilterSettings::minBrightness)].name);
    given.maximumGiven = obs_data_has_user_value(settings, settingsTable[settingIndex(&FilterSettings::maxBrightness)].name);
    return given;
}

LineOutcome takeSettingsLine(obs_data_t* settings) {
    LineOutcome outcome;
    // The text is copied because it is still needed after writeSettings has changed the settings
    // it came from.
    const std::string line = obs_data_get_string(settings, configKey);
    if (line == obs_data_get_string(settings, takenLineKey)) return outcome;
    if (!line.empty()) {
        // The line is applied to a record made from the sliders, and they are written only if it
        // is taken, so a refusal leaves them as they were.
        FilterInstance record = recordOf(settings);
        outcome.taken = applySettingsLine(record, line, lineSource, outcome.warnings, outcome.error);
        if (outcome.taken) writeSettings(settings, record);
    }
    // The line is remembered even when refused or empty. A refused line is thus reported once and
    // not at each update, and clearing the line lets the same one work again: A, then empty, then
    // A applies A twice. This comes last so that an exception above leaves the line to be tried
    // again.
    obs_data_set_string(settings, takenLineKey, line.c_str());
    return outcome;
}

}  // namespace lumaglide::obs
