// The settings dialog, behind one call: the module's configuration callback
// runs it; nothing else of the dialog is seen outside ui/.
#pragma once

#include <cstdint>

#include "abi/vdx.h"
#include "engine/instance.h"

namespace lumaglide {

// Runs the settings dialog modally on the calling thread: template 101 from
// `module` (the module's instance handle), owned by `owner`. It edits the
// instance in place and drives the host's preview through inst.preview. The
// dialog's result: 1 after OK, 0 after Cancel, -1 when it could not be created.
intptr_t runSettingsDialog(FilterInstance& inst, VDXHWND owner, void* module);

}  // namespace lumaglide
