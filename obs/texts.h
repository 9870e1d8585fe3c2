// The texts the module shows in OBS, under the keys it looks them up by.
//
// OBS finds a module's texts in its data folder, locale/<language>.ini, one
// `key="text"` a line. The English file is written at build time from
// englishTexts(), so its texts are the settings table's labels, explanations
// and source mode names; the keys of the nine settings are their names, which
// are also the keys of the filter's saved settings.
#pragma once

#include <string>
#include <vector>

#include "engine/settings.h"

namespace lumaglide::obs {

struct LocaleText {
    std::string key, text;
};

// Every text of the module, in English.
std::vector<LocaleText> englishTexts();

// The filter's name in OBS's lists.
constexpr const char* displayNameKey = "Lumaglide";
// The settings line: its saved setting and its label.
constexpr const char* configKey = "config";

// The longer explanation shown with a setting or the settings line.
std::string descriptionKey(const char* key);
// A source mode's name in the panel's list.
std::string sourceModeKey(int mode);

}  // namespace lumaglide::obs
