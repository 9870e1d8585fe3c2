// Builds without the settings dialog (Linux): configuration changes nothing
// and reports a cancel, so the host keeps the settings as they were.
#include "host/filter_module.h"

namespace lumaglide {

int configProc(VDXFilterActivation*, const VDXFilterFunctions*, VDXHWND) { return 1; }

}  // namespace lumaglide
