// The element's settings as its properties set them, from any thread, and
// their hand-over to the streaming thread at the start of each frame.
//
// The properties change a record of their own through the engine's
// lifecycle, under a mutex: a setter sees its change at once (reading the
// property gives it back, a settings line's warnings come back to it), and
// never waits for a frame. The streaming thread takes what it needs under the
// same mutex at the start of each frame, in one copy, and brings its own
// record up to date outside the lock, setting by setting through the
// lifecycle's changeSetting: what changed since the last frame rebuilds the
// curve and restarts the smoothing where the settings table says, as a move
// of the dialog's slider does. No lock is held across the frame pass and
// nothing is allocated for a frame. The mutex is the element's own rather
// than its GstObject lock, which GStreamer takes for its own fields (and
// whose GLib futex ThreadSanitizer cannot see).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/instance.h"

namespace lumaglide::gst {

// The input's colour range: auto takes it from the caps.
enum class ColourRange : int32_t { Auto, Full, Limited };

// What a frame takes from the controls.
struct FrameControls {
    FilterSettings settings;         // as the properties set them
    bool minimumGiven, maximumGiven; // set by their property or a settings line
    ColourRange range;
    bool restart;  // the smoothing restarts: a seek, a gap, new caps
};

class Controls {
public:
    Controls();

    // A setting's property, as a move of its slider changes it.
    void setSetting(int index, int32_t value);
    // The config property, as --config takes it: false with `error` when the
    // line is refused, which changes nothing.
    bool applySettingsLine(const std::string& line, std::vector<std::string>& warnings, std::string& error);
    void setRange(ColourRange range);

    int32_t setting(int index) const;
    std::string settingsLine() const;
    ColourRange range() const;

    // The next frame restarts the smoothing.
    void restartSmoothing();

    // What the next frame runs with; the restart is taken.
    FrameControls takeForFrame();

private:
    mutable std::mutex mutex_;
    FilterInstance user_;  // the settings as set; its curve and state are not used
    bool minimumGiven_ = false, maximumGiven_ = false;
    ColourRange range_ = ColourRange::Auto;
    bool restart_ = false;
};

// Brings the stream's record to the frame's settings: the limited range's
// brightness limits where the range calls for them and the settings do not
// give them, then every setting through the lifecycle, and the restart
// asked for. `capsLimited`: the caps say the limited range. Allocates
// nothing.
void bringUpToDate(FilterInstance& record, const FrameControls& controls, bool capsLimited);

}  // namespace lumaglide::gst
