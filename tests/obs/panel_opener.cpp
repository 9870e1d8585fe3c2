// A module for the screenshot test only: once OBS Studio has loaded its
// scene collection, it opens the filters window of the source "Clip", whose
// first filter is Lumaglide, so that the window shows the filter's panel,
// and logs whether the filter is there and was made.
#include <obs-frontend-api.h>
#include <obs-module.h>

OBS_DECLARE_MODULE()

namespace {

void openPanel(enum obs_frontend_event event, void*) {
    if (event != OBS_FRONTEND_EVENT_FINISHED_LOADING) return;
    obs_source_t* clip = obs_get_source_by_name("Clip");
    obs_source_t* filter = clip ? obs_source_get_filter_by_name(clip, "Lumaglide") : nullptr;
    const bool made = filter && obs_obj_get_data(filter) != nullptr;
    if (clip) obs_frontend_open_source_filters(clip);
    blog(LOG_INFO, "[lumaglide test] filters window of Clip opened; Lumaglide filter %s",
         made ? "made" : filter ? "not made" : "missing");
    obs_source_release(filter);
    obs_source_release(clip);
}

}  // namespace

bool obs_module_load(void) {
    obs_frontend_add_event_callback(openPanel, nullptr);
    return true;
}
