// The hand-over of the element's settings (gstreamer/controls.h).
#include "gstreamer/controls.h"

#include "engine/lifecycle.h"
#include "engine/settings.h"

namespace lumaglide::gst {

namespace {

// The name the engine's applySettingsLine is given with each line; installProperties registers the
// property under the same word, so change both together.
constexpr const char* configProperty = "config";

}  // namespace

Controls::Controls() : user_{} { startInstance(user_); }

// The index goes into settingsTable unchecked: it must be from 0 to settingCount - 1, which the
// property code ensures by testing the id first.
void Controls::setSetting(int index, int32_t value) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const SettingInfo& setting = settingsTable[index];
    changeSetting(user_, setting, value);
    // A limit counts as given even when the value equals the stored one, and no later call takes
    // that back.
    if (setting.member == &FilterSettings::minBrightness) minimumGiven_ = true;
    if (setting.member == &FilterSettings::maxBrightness) maximumGiven_ = true;
}

bool Controls::applySettingsLine(const std::string& line, std::vector<std::string>& warnings, std::string& error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A refused line returns here, before the flags, so a limit not given until now stays not
    // given.
    if (!lumaglide::applySettingsLine(user_, line, configProperty, warnings, error)) return false;
    // A settings line gives both limits, as --config does.
    minimumGiven_ = maximumGiven_ = true;
    return true;
}

void Controls::setRange(ColourRange range) {
    const std::lock_guard<std::mutex> lock(mutex_);
    range_ = range;
}

int32_t Controls::setting(int index) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return user_.*settingsTable[index].member;
}

// The lock covers only the copy; the text is built after it is released, so a frame does not wait
// for the formatting.
std::string Controls::settingsLine() const {
    FilterSettings settings;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        settings = user_;
    }
    return lumaglide::settingsLine(settings);
}

ColourRange Controls::range() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return range_;
}

void Controls::restartSmoothing() {
    const std::lock_guard<std::mutex> lock(mutex_);
    restart_ = true;
}

FrameControls Controls::takeForFrame() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Copied and cleared under one lock: requests made before a frame merge into one restart, and
    // one made after this is kept for the next frame.
    const FrameControls taken{user_, minimumGiven_, maximumGiven_, range_, restart_};
    restart_ = false;
    return taken;
}

void bringUpToDate(FilterInstance& record, const FrameControls& controls, bool capsLimited) {
    // The limits go into this copy, not the user's settings, so reading a property still gives
    // what was set, and a return to full range brings those values back.
    FilterSettings wanted = controls.settings;
    // An explicit Full or Limited overrides the caps; only Auto looks at them. With Auto, limited
    // caps and only the minimum given, applyLimitedRange runs with true and false.
    const bool limited =
        controls.range == ColourRange::Limited || (controls.range == ColourRange::Auto && capsLimited);
    if (limited) applyLimitedRange(wanted, controls.minimumGiven, controls.maximumGiven);
    for (const SettingInfo& setting : settingsTable) changeSetting(record, setting, wanted.*setting.member);
    if (controls.restart) restartSmoothing(record);
}

}  // namespace lumaglide::gst
