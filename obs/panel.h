// The filter's properties panel and its saved settings: the nine settings as
// the dialog's sliders (names, ranges, defaults and order from the settings
// table; the angles as slopes, the source mode as a list) and a settings line
// that sets them.
//
// These run where OBS calls the filter's defaults, properties and update
// callbacks, never in the frame pass.
#pragma once

#include <string>
#include <vector>

#include <obs.h>

#include "engine/instance.h"

namespace lumaglide::obs {

// The settings as the panel gives them, ready for the frame pass.
struct GivenSettings {
    FilterSettings values;  // the panel's values, an uninitialised set (dynamicity 0) made the defaults
    // The brightness limits were set by the user; else limited-range frames
    // get the limited range's limits in their place.
    bool minimumGiven, maximumGiven;
};

void setDefaults(obs_data_t* settings);

// The panel. `lineEdited` runs, given `owner`, when the settings line is
// edited, and returns whether the panel must show the settings again (the
// line set the sliders).
obs_properties_t* makeProperties(void* owner, obs_property_modified2_t lineEdited);

GivenSettings readSettings(obs_data_t* settings);

// What taking the settings line did.
struct LineOutcome {
    bool taken = false;                 // the line was new and set the sliders
    std::string error;                  // the line was new and refused: why
    std::vector<std::string> warnings;  // what a taken line sets that the dialog could not
};

// A settings line takes effect once, when it is not the line taken last (the
// saved settings remember that one, so that reopening a scene does not set
// the sliders again over later moves): as lumaglide --config does it, over
// the sliders' values, which then show the result. A refused line changes
// nothing.
LineOutcome takeSettingsLine(obs_data_t* settings);

}  // namespace lumaglide::obs
