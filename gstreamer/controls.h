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
// nothing is allocated for a frame.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "engine/stream.h"

namespace lumaglide::gst {

// The input's colour range: auto takes it from the caps.
enum class ColourRange : int32_t { Auto, Full, Limited };

// What a frame takes from the controls.
struct FrameControls {
    FilterSettings settings;         // as the properties set them
    bool minimumGiven, maximumGiven; // set by their property or a settings line
    ColourRange range;
    bool restart;  // the smoothing restarts: a seek, a gap, new caps
    bool fresh;    // a new stream: the record starts afresh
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
    // The next frame is the first of a new stream.
    void startStream();

    // What the next frame runs with; the restart and the start are taken.
    FrameControls takeForFrame();

private:
    mutable std::mutex mutex_;
    FilterInstance user_;  // the settings as set; its curve and state are not used
    bool minimumGiven_ = false, maximumGiven_ = false;
    ColourRange range_ = ColourRange::Auto;
    bool restart_ = false;
    bool fresh_ = true;
};

// Brings the stream's record to the frame's settings: a new record where the
// stream starts (the stream's format is kept: it is the caps'), the limited
// range's brightness limits where the range calls for them and the settings
// do not give them, then every setting through the lifecycle.
// `capsLimited`: the caps say the limited range. The stream must be started;
// nothing is allocated.
void bringUpToDate(FilterInstance& record, StreamState& stream, const FrameControls& controls, bool capsLimited);

}  // namespace lumaglide::gst
