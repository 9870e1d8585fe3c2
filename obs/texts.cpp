// The module's texts (obs/texts.h).
#include "obs/texts.h"

#include "engine/identity.h"

namespace lumaglide::obs {

// The panel builds its lookup keys with this same function, so the two agree: "abc" gives
// "abc.Description".
std::string descriptionKey(const char* key) { return std::string(key) + ".Description"; }

// The mode is an index and is not checked, so the caller must keep it within sourceModeWords.
std::string sourceModeKey(int mode) { return std::string("sourceMode.") + sourceModeWords[mode]; }

std::vector<LocaleText> englishTexts() {
    std::vector<LocaleText> texts = {
        {displayNameKey, filterName},
        {configKey, "Settings line"},
        {descriptionKey(configKey),
         "Config(...) as VirtualDub saves it, or the nine integers in stored order separated by commas or "
         "spaces, as lumaglide --config takes them. A line that is taken sets the sliders; empty changes "
         "nothing."},
    };
    for (const SettingInfo& s : settingsTable) {
        texts.push_back({s.name, s.label});
        std::string explanation = s.explanation;
        // The unit count comes from the constant that the panel's conversion uses, so the text
        // follows it if it changes.
        if (s.kind == SettingKind::Angle)
            explanation += "; the slider shows the slope, the setting over " + std::to_string(angleUnitsPerSlope);
        texts.push_back({descriptionKey(s.name), explanation});
    }
    // The loop counts sourceModeNames but the keys come from sourceModeWords, so the two lists
    // must match in order and length.
    for (int mode = 0; mode < static_cast<int>(std::size(sourceModeNames)); ++mode)
        texts.push_back({sourceModeKey(mode), sourceModeNames[mode]});
    return texts;
}

}  // namespace lumaglide::obs
