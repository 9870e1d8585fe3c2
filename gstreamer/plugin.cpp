// The GStreamer plug-in libgstlumaglide.so: the lumaglide element, and the
// kernel set chosen once when the plug-in is loaded, before any frame.
#include <gst/gst.h>

#include "engine/kernels/report.h"
#include "gstreamer/element.h"

#if !defined(LUMAGLIDE_VERSION) || !defined(LUMAGLIDE_ORIGIN) || !defined(PACKAGE)
#error "LUMAGLIDE_VERSION, LUMAGLIDE_ORIGIN and PACKAGE must describe the plug-in"
#endif

namespace {

gboolean initialisePlugin(GstPlugin* plugin) {
    // The best kernels this CPU runs, or those LUMAGLIDE_KERNELS names.
    lumaglide::gst::rememberKernelChoice(lumaglide::kernels::selectAndReportFromEnvironment());
    return gst_element_register(plugin, lumaglide::gst::elementName, GST_RANK_NONE, gst_lumaglide_get_type());
}

}  // namespace

// The licence GStreamer knows as GPL: the GNU General Public License,
// version 2 or any later version.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, lumaglide,
                  "Smoothly adjusts brightness and contrast to desired levels", initialisePlugin, LUMAGLIDE_VERSION,
                  "GPL", "Lumaglide", LUMAGLIDE_ORIGIN)
