// The life of a FilterInstance as every front end drives it: made ready when
// a stream starts, a setting changed as a move of its slider changes it, a
// user's settings line applied, the smoothing restarted.
//
// These are the record's rules in one place. The module's start callback,
// the settings dialog, the frei0r plug-in and the other front ends call them
// and add only what their host needs around them (a preview to redraw, a
// property to report).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "engine/settings.h"

namespace lumaglide {

struct PixelFormatInfo;
struct StreamState;

// The start of a stream, as the host's start callback: the defaults on an
// uninitialised record, then the target curve from the settings.
void startInstance(FilterInstance& inst);

// The start of a stream of frames of `format` in a front end that runs the
// engine's passes itself (engine/stream.h): the record made ready as
// startInstance makes it, the format's pass chosen and the stream's storage
// sized for its depth, allocated here and not per frame. When the record's
// adaptation state is of another depth than the format's, the smoothing
// restarts. (Defined with the stream's passes, in the engine library.)
void startStream(FilterInstance& inst, StreamState& stream, const PixelFormatInfo& format);

// The next frame shows its own mapping at once, without smoothing from
// earlier frames, as after a scene change: for a seek, a gap in the stream or
// a source that starts again.
inline void restartSmoothing(FilterInstance& inst) { clearStoredHistogram(inst); }

// After `setting` was given a new value in the record: the curve rebuilt
// where the setting shapes it, and the smoothing restarted where the
// settings table says so.
void settingChanged(FilterInstance& inst, const SettingInfo& setting);

// Stores `value` in `setting` and applies settingChanged. A value equal to
// the stored one changes nothing; returns whether the value was new.
bool changeSetting(FilterInstance& inst, const SettingInfo& setting, int32_t value);

// A settings line given by a user (the command line's --config, a frei0r or
// GStreamer property): parsed, checked as checkSettingsValues checks it, then
// the script function's rule and the start's, and the smoothing restarted
// when a setting that restarts it has changed. A line that is refused leaves
// the record as it was and returns false with `error`. `source` names the
// option or property in the messages.
bool applySettingsLine(FilterInstance& inst, const std::string& line, const char* source,
                       std::vector<std::string>& warnings, std::string& error);

// Video in the limited (studio) range keeps black at 16 and white at 235: the
// brightness limits for it, where the user gives none.
struct BrightnessLimits {
    int32_t minimum, maximum;
};
constexpr BrightnessLimits limitedRangeLimits{16, 235};

// The limited range's limits in place of those the user did not give.
void applyLimitedRange(FilterSettings& settings, bool minimumGiven, bool maximumGiven);

}  // namespace lumaglide
