// Settings as text for the front ends: the settings' dashed names,
// formatting a settings line into a string, parsing the saved form or bare
// integers, checking a user's line and applying it. The module does not
// need these.
#include <cerrno>
#include <cstdlib>

#include "engine/lifecycle.h"
#include "engine/settings.h"

namespace lumaglide {

std::string settingsLine(const FilterSettings& settings) {
    // The longest line fits uncut: 7 characters for "Config(", nine numbers of up to 11, eight
    // separators of 2 and the closing bracket make 123, and one more byte holds the terminating
    // zero.
    char line[settingsLineMaxLength + 1];
    formatSettingsLine(settings, line, sizeof line);
    return line;
}

std::string dashedName(const char* settingName) {
    std::string name;
    for (const char* c = settingName; *c; ++c) {
        // Each ASCII capital gives a dash and its small letter, whatever the locale:
        // "sceneChangeThreshold" becomes "scene-change-threshold".
        if (*c >= 'A' && *c <= 'Z') {
            name += '-';
            name += static_cast<char>(*c - 'A' + 'a');
        } else {
            name += *c;
        }
    }
    return name;
}

namespace {

// Strips spaces and tabs only. A line break left at the end of a line stays in the text and makes
// parseSettingsLine refuse it.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

bool parseSettingsLine(const std::string& line, std::vector<int32_t>& values, std::string& error) {
    values.clear();
    // While parsing, error holds this opening, and each refusal appends its reason; success clears
    // it. After a refusal, values may still hold the numbers read before the bad item.
    error = "cannot parse the settings \"" + line + "\": ";
    std::string body = trim(line);
    // A line of a saved script, "VirtualDub.video.filters.instance[0].Config(...);",
    // is the call it holds.
    const size_t call = body.find("Config(");
    // The prefix counts as an object path only if a dot precedes the call and no character before
    // it lies outside this set. In "instance[0].Config(" the first outsider is the bracket after
    // Config, which is past call, so the test holds.
    if (call != std::string::npos && call > 0 && body[call - 1] == '.' &&
        body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.[]") >= call) {
        body = body.substr(call);
        if (!body.empty() && body.back() == ';') body = trim(body.substr(0, body.size() - 1));
    }
    if (body.rfind("Config", 0) == 0) {
        body = trim(body.substr(6));
        // A lone "(" fails the test on the last character, so the body has at least two characters
        // when both brackets are cut off below.
        if (body.empty() || body.front() != '(' || body.back() != ')') {
            error += "expected Config(...)";
            return false;
        }
        body = trim(body.substr(1, body.size() - 2));
    }
    // Items are separated by one comma, or by spaces alone.
    size_t at = 0;
    // At each pass, at stands on the first character of an item. An empty body, as from
    // "Config()", skips the loop and succeeds with no values; the count check in
    // checkSettingsValues then refuses it.
    while (at < body.size()) {
        const size_t end = body.find_first_of(", \t", at);
        const std::string item = body.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The empty item of "1,,2" must be caught here, since strtoll would read it as 0 with
        // nothing left over.
        if (item.empty() || item.find_first_not_of("+-0123456789") != std::string::npos) {
            error += "\"" + item + "\" is not an integer";
            return false;
        }
        // strtoll sets errno on overflow but does not reset it on success, so an earlier ERANGE
        // would refuse a good number.
        errno = 0;
        char* stop = nullptr;
        const long long v = std::strtoll(item.c_str(), &stop, 10);
        // Items such as "4-2" or a lone "+" pass the character test above, but strtoll stops
        // before their end.
        if (*stop != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
            error += "\"" + item + "\" is not a 32-bit integer";
            return false;
        }
        values.push_back(static_cast<int32_t>(v));
        if (end == std::string::npos) break;
        // In "16 , 235" the item ends at the space, so a comma may still follow and is skipped
        // with the blanks around it.
        at = body.find_first_not_of(" \t", end);
        if (at != std::string::npos && body[at] == ',') {
            at = body.find_first_not_of(" \t", at + 1);
            if (at == std::string::npos) {
                error += "a value is missing after the last comma";
                return false;
            }
        }
        if (at == std::string::npos) break;
    }
    error.clear();
    return true;
}

bool checkSettingsValues(const std::vector<int32_t>& values, const char* source, std::vector<std::string>& warnings,
                         std::string& error) {
    const size_t n = values.size();
    if (n < static_cast<size_t>(requiredConfigArguments) || n > static_cast<size_t>(settingCount)) {
        error = std::string(source) + " takes seven to nine values (" + settingsTable[0].name + " to " +
                settingsTable[settingCount - 1].name + "), not " + std::to_string(n);
        return false;
    }
    // With eight values the eighth is not kept either: applyConfigArguments stores the last two
    // only when all nine are given.
    if (n < static_cast<size_t>(settingCount))
        warnings.push_back(std::string(source) + " gives " + std::to_string(n) +
                           " values: curveStart and endAngle are set to 0, as the host's script function does");
    const size_t dynamicity = settingIndex(&FilterSettings::dynamicity);
    if (values[dynamicity] == 0)
        warnings.push_back(std::string(source) +
                           " sets dynamicity 0, which marks the instance uninitialised: "
                           "the module starts with the default settings instead");
    // What the dialog could never set is passed on as given (saved scripts may
    // hold it), but said.
    const std::string given = " is passed to the module as given";
    for (size_t i = 0; i < n; ++i) {
        const SettingInfo& s = settingsTable[i];
        // A dynamicity of 0 has its own warning above and would otherwise get a second one, being
        // below the table's minimum of 1.
        if ((i == dynamicity && values[i] == 0) || (values[i] >= s.minimum && values[i] <= s.maximum)) continue;
        warnings.push_back(std::string(source) + " sets " + s.name + " " + std::to_string(values[i]) +
                           ", outside the dialog's range " + std::to_string(s.minimum) + " to " +
                           std::to_string(s.maximum) + " (" + s.explanation + "); it" + given);
    }
    checkSettingsOrder(values, source, warnings);
    return true;
}

void checkSettingsOrder(const std::vector<int32_t>& values, const char* source, std::vector<std::string>& warnings) {
    const size_t n = values.size();
    auto order = [&](int low, int high, const char* what) {
        // The bounds tests allow short lists: with seven values curveStart, at index 7, is absent
        // and its pair is skipped. Equal values do not warn.
        if (static_cast<size_t>(low) < n && static_cast<size_t>(high) < n && values[low] > values[high])
            warnings.push_back(std::string(source) + " sets " + settingsTable[low].name + " " +
                               std::to_string(values[low]) + " " + what + " " + settingsTable[high].name + " " +
                               std::to_string(values[high]) + ", which the dialog cannot; it is passed to the module "
                               "as given");
    };
    order(settingIndex(&FilterSettings::minBrightness), settingIndex(&FilterSettings::maxBrightness), "above");
    order(settingIndex(&FilterSettings::curveStart), settingIndex(&FilterSettings::curveEnd), "beyond");
}

namespace {

// Whether going from one set of settings to another restarts the smoothing.
bool restarts(const FilterSettings& before, const FilterSettings& after) {
    for (const SettingInfo& setting : settingsTable)
        if (setting.restartsSmoothing && before.*setting.member != after.*setting.member) return true;
    return false;
}

}  // namespace

bool applySettingsLine(FilterInstance& inst, const std::string& line, const char* source,
                       std::vector<std::string>& warnings, std::string& error) {
    std::vector<int32_t> values;
    // Both checks run before the record is touched, which is what leaves it unchanged on a
    // refusal.
    if (!parseSettingsLine(line, values, error) || !checkSettingsValues(values, source, warnings, error)) return false;
    const FilterSettings before = inst;
    applyConfigArguments(inst, values.data(), static_cast<int>(values.size()));
    startInstance(inst);
    // Compared only after startInstance, so that defaults it puts in place count as changes too.
    if (restarts(before, inst)) restartSmoothing(inst);
    return true;
}

}  // namespace lumaglide
