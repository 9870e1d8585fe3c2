// Builds without the settings dialog (Linux): there is no dialog to run, so
// configuration ends as after Cancel and the host keeps the settings.
#include "ui/settings_dialog.h"

namespace lumaglide {

intptr_t runSettingsDialog(FilterInstance&, VDXHWND, void*) { return 0; }

}  // namespace lumaglide
