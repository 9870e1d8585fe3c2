// The filter on one source (obs/filter.h).
#include "obs/filter.h"

#include <exception>
#include <string>

#include <obs-module.h>

#include "engine/lifecycle.h"
#include "engine/settings.h"

namespace lumaglide::obs {

// The constructor ends by publishing the source's settings through update, so the first frame's
// take finds them and not the zeroed values the handover starts with. streamFormat_ stays null
// here, although the stream has been started once.
Filter::Filter(obs_source_t* self, obs_data_t* settings)
    : self_(self), handover_(GivenSettings{}) {
    startStream(record_, stream_, deepestFrameFormat());
    given_.values = record_;
    update(settings);
}

void Filter::update(obs_data_t* settings) {
    std::lock_guard<std::mutex> lock(updating_);
    // The line is taken before the settings are read: it may move the sliders, and what is
    // published must hold their new values.
    takeLine(settings);
    handover_.publish(readSettings(settings));
}

bool Filter::lineEdited(obs_data_t* settings) {
    // This holds the same lock as update, since both may write to the settings. Nothing is
    // published here; new slider values reach the frame pass through update.
    std::lock_guard<std::mutex> lock(updating_);
    return takeLine(settings);
}

// Without memory for the line's text, the line is not taken (and is taken
// when it is given again).
bool Filter::takeLine(obs_data_t* settings) {
    LineOutcome outcome;
    try {
        outcome = takeSettingsLine(settings);
    } catch (const std::exception& e) {
        blog(LOG_ERROR, "[lumaglide] %s: the settings line is not taken: %s", obs_source_get_name(self_), e.what());
        return false;
    }
    const char* name = outcome.error.empty() && outcome.warnings.empty() ? "" : obs_source_get_name(self_);
    if (!outcome.error.empty())
        blog(LOG_WARNING, "[lumaglide] %s: %s; the settings are unchanged", name, outcome.error.c_str());
    for (const std::string& warning : outcome.warnings)
        blog(LOG_WARNING, "[lumaglide] %s: warning: %s", name, warning.c_str());
    return outcome.taken;
}

void Filter::applyGiven(bool fullRange) {
    // A copy is changed, so given_ keeps the user's own limits and a later full-range frame gets
    // them back without a new handover.
    FilterSettings wanted = given_.values;
    if (!fullRange) applyLimitedRange(wanted, given_.minimumGiven, given_.maximumGiven);
    // This runs for each corrected frame, not only after a handover, because a change of range
    // alone can change the wanted limits.
    for (const SettingInfo& s : settingsTable) changeSetting(record_, s, wanted.*s.member);
}

void Filter::reportPassThrough(const obs_source_frame& frame, const char* why) {
    // Only the last format is remembered, and a corrected frame clears it, so a format is logged
    // again when it returns after either.
    if (reported_ == frame.format) return;
    reported_ = frame.format;
    blog(LOG_WARNING, "[lumaglide] %s: frames of format %s (%ux%u) pass through unchanged: %s",
         obs_source_get_name(self_), get_video_format_name(frame.format), frame.width, frame.height, why);
}

obs_source_frame* Filter::filterVideo(obs_source_frame* frame) {
    if (!frame) return frame;
    // Settings are taken before the format is checked, so those that arrive during passed-through
    // frames are kept in given_ for the next corrected one.
    handover_.take(given_);
    const ObsFrameFormat* format = findFrameFormat(frame->format);
    if (!format) {
        reportPassThrough(*frame, "Lumaglide does not read this format");
        return frame;
    }
    if (const char* why = frameRefusal(*frame, *format)) {
        reportPassThrough(*frame, why);
        return frame;
    }
    reported_ = VIDEO_FORMAT_NONE;
    // Table entries are compared by address. The first frame that can be corrected differs from
    // null and so starts the stream for its own format.
    if (format != streamFormat_) {
        startStream(record_, stream_, *format->engine);
        streamFormat_ = format;
    }
    applyGiven(frame->full_range);
    // The count is read once and that value is stored below; a signal that arrives in between
    // still differs at the next frame.
    const uint32_t restarts = parentSignals_.count();
    // The continuity check stands first so that it runs, and remembers this frame, even when a
    // signal alone would restart the smoothing.
    if (continuity_.restarts(*frame) || restarts != restartsSeen_) restartSmoothing(record_);
    restartsSeen_ = restarts;
    const FrameView view = engineView(*frame, *format);
    processStreamFrame(record_, stream_, view, view);
    return frame;
}

}  // namespace lumaglide::obs
