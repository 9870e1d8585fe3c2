// GStreamer in a test or benchmark process with one plug-in alone: none of
// the system's or the user's plug-ins, the one under test loaded from its
// file in this process (no scanner process, which an instrumented plug-in
// could not run in).
#pragma once

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>

namespace lumaglide::test::gst {

// Call before anything else of GStreamer; exits with a message when the
// plug-in does not load.
inline void startGstreamerWith(const char* plugin) {
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
    setenv("GST_PLUGIN_PATH_1_0", "", 1);
    gst_registry_fork_set_enabled(FALSE);
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstPlugin* loaded = gst_plugin_load_file(plugin, &error);
    if (!loaded) {
        std::fprintf(stderr, "cannot load %s: %s\n", plugin, error ? error->message : "?");
        std::exit(2);
    }
    gst_object_unref(loaded);
}

}  // namespace lumaglide::test::gst
