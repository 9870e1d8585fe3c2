// The element's properties, made from the engine's settings table: one per
// setting, named as the command line's options (min-brightness ...), with the
// dialog's label and explanation as the blurb, the dialog's range and the
// default; the source mode as an enum of its words; then `config`, a settings
// line, and `range`, the input's colour range.
#pragma once

#include <glib-object.h>

#include "engine/settings.h"

namespace lumaglide::gst {

class Controls;

// Property ids: 1 + the setting's index for the settings, then these.
enum PropertyId : guint {
    PropertySettingsEnd = 1 + settingCount,
    PropertyConfig = PropertySettingsEnd,
    PropertyRange,
};

// Installs every property on the element's class.
void installProperties(GObjectClass* klass);

// A property's value, read from the controls or given to them. The warnings
// and a refusal of a settings line go to `report`, one message each.
void getProperty(const Controls& controls, guint id, GValue* value);
void setProperty(Controls& controls, guint id, const GValue* value, void (*report)(gpointer, const char*),
                 gpointer reportTo);

}  // namespace lumaglide::gst
