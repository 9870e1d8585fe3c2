// The nine settings as one table, and what is built on it: the defaults, the
// script function's argument rule and the saved settings line.
//
// Every front end reads this table: the record's defaults, the script
// function Config and the line that calls it, the dialog's sliders, the
// command line's help and the frei0r parameters. The table's order is the
// stored order, which is also the order of Config's arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/instance.h"

namespace lumaglide {

// How a setting is shown and edited.
enum class SettingKind {
    Level,    // a level 0..255, shown as the number
    Percent,  // a per cent, shown as the number
    Angle,    // a slope in fiftieths, shown as value / angleUnitsPerSlope with two decimals
    Choice,   // an index into a list of names (the source mode)
};

// An Angle's stored value per unit of slope: 50 is a slope of 1.
constexpr int32_t angleUnitsPerSlope = 50;

struct SettingInfo {
    int32_t FilterSettings::*member;
    const char* name;         // the member's name, as scripts and the command line call it
    const char* label;        // the dialog's label, without its colon
    const char* explanation;  // what the value means
    int32_t defaultValue;
    int32_t minimum, maximum;  // the dialog's range; scripts may store any int32
    SettingKind kind;
    // A change restarts the smoothing: the next frame shows the new setting
    // at once, as a scene change does. A new dynamicity or scene change
    // threshold applies to the smoothing as it goes.
    bool restartsSmoothing;
    // The target curve is made from it, so a change rebuilds the curve.
    bool shapesCurve;
};

constexpr int settingCount = 9;

// Stored order: minBrightness, maxBrightness, dynamicity, sceneChangeThreshold,
// curveEnd, startAngle, sourceMode, curveStart, endAngle.
constexpr SettingInfo settingsTable[settingCount] = {
    {&FilterSettings::minBrightness, "minBrightness", "Minimum brightness", "lowest output level", 0, 0, 255,
     SettingKind::Level, true, true},
    {&FilterSettings::maxBrightness, "maxBrightness", "Maximum brightness", "highest output level", 255, 0, 255,
     SettingKind::Level, true, true},
    {&FilterSettings::dynamicity, "dynamicity", "Dynamicity",
     "per cent of each frame's own mapping taken", 10, 1, 100,
     SettingKind::Percent, false, false},
    {&FilterSettings::sceneChangeThreshold, "sceneChangeThreshold", "Scene change threshold",
     "per cent of change that makes a scene change", 20, 1, 100, SettingKind::Percent, false, false},
    {&FilterSettings::curveEnd, "curveEnd", "Curve end", "source level where the curve reaches the maximum",
     26, 0, 255, SettingKind::Level, true, true},
    {&FilterSettings::startAngle, "startAngle", "Start angle", "slope at the curve start, in fiftieths",
     50, 1, 250, SettingKind::Angle, true, true},
    {&FilterSettings::sourceMode, "sourceMode", "Source", "0 max, 1 average, 2 median",
     SourceAverage, 0, 2, SettingKind::Choice, true, false},
    {&FilterSettings::curveStart, "curveStart", "Curve start", "source level where the curve's cubic begins", 0, 0,
     255, SettingKind::Level, true, true},
    {&FilterSettings::endAngle, "endAngle", "End angle", "slope at the curve end, in fiftieths", 50, 1,
     250, SettingKind::Angle, true, true},
};

// The position of a setting in the table (and in Config's arguments).
constexpr int settingIndex(int32_t FilterSettings::*member) {
    for (int i = 0; i < settingCount; ++i)
        if (settingsTable[i].member == member) return i;
    return -1;
}

// The script function stores its first seven arguments as given (fewer
// change nothing); the last two, curveStart and endAngle, only when all nine
// are given.
constexpr int requiredConfigArguments = 7;
static_assert(settingIndex(&FilterSettings::curveStart) == requiredConfigArguments &&
                  settingIndex(&FilterSettings::endAngle) == requiredConfigArguments + 1,
              "the optional arguments are the last two");

// The source modes, in SourceMode order: as the dialog lists them, and in a
// word, as descriptions name them.
constexpr const char* sourceModeNames[3] = {"Source Max", "Source Average", "Source Median"};
constexpr const char* sourceModeWords[3] = {"max", "average", "median"};

// A setting's name as words joined by dashes, as the command line's options
// and the GStreamer properties spell it: "minBrightness" is "min-brightness".
std::string dashedName(const char* settingName);

constexpr FilterSettings makeDefaultSettings() {
    FilterSettings s{};
    for (const SettingInfo& info : settingsTable) s.*info.member = info.defaultValue;
    return s;
}

constexpr FilterSettings defaultSettings = makeDefaultSettings();

// The script function's rule, for `count` arguments: an uninitialised record
// first gets the defaults; fewer than requiredConfigArguments change nothing
// more; otherwise those are stored as given, the last two only when all nine
// are given (any other count sets curveStart and endAngle to 0), and the
// curve is rebuilt.
void applyConfigArguments(FilterInstance& inst, const int32_t* arguments, int count);

// The saved settings line, "Config(0, 255, 10, 20, 26, 50, 1, 0, 50)", cut to
// `length` bytes with its terminating zero; nothing is written for a length
// of 0 or less.
constexpr int settingsLineMaxLength = 123;  // nine int32 of up to 11 characters, without the zero
void formatSettingsLine(const FilterSettings& settings, char* buffer, int length);
std::string settingsLine(const FilterSettings& settings);

// Parses a settings line: the saved form "Config(...)" (also as a line of a
// saved script, "VirtualDub.video.filters.instance[0].Config(...);") or the
// bare integers, separated by commas or spaces ("16,235,20", "16 235 20").
// Any number of int32 values; false with a message when the line does not
// parse.
bool parseSettingsLine(const std::string& line, std::vector<int32_t>& values, std::string& error);

// The rule for a settings line given by a user (the command line's --config,
// the frei0r plug-in's config): the script function's rule applies, but a
// count that would change nothing or set more than it was given is an error,
// and values that the script function stores but a user may not mean (fewer
// than nine, a dynamicity of 0, what the dialog could never set: a value
// outside its range, a minimum above the maximum brightness, a curve start
// beyond the curve end) are warned about. `source` names the option in the
// messages.
bool checkSettingsValues(const std::vector<int32_t>& values, const char* source, std::vector<std::string>& warnings,
                         std::string& error);

// checkSettingsValues' warnings for settings out of the dialog's order (a
// minimum above the maximum brightness, a curve start beyond the curve end),
// alone: for values that another rule filled in after the options' check.
void checkSettingsOrder(const std::vector<int32_t>& values, const char* source, std::vector<std::string>& warnings);

}  // namespace lumaglide
