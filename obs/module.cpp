// The OBS module lumaglide: one async video filter, "Lumaglide"
// (lumaglide_filter), that corrects the frames of cameras, capture cards and
// media sources as they arrive, with the engine that the VirtualDub module,
// the command line and the frei0r plug-in run.
//
// The module chooses the kernel set once, when OBS loads it, and logs the
// choice in the engine's words. Each filter is an obs::Filter; the callbacks
// here only hand OBS's calls to it.
#include <exception>

#include <obs-module.h>

#include "engine/identity.h"
#include "engine/kernels/report.h"
#include "obs/filter.h"
#include "obs/panel.h"
#include "obs/texts.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("lumaglide", "en-US")

MODULE_EXPORT const char* obs_module_name(void) { return lumaglide::filterName; }
MODULE_EXPORT const char* obs_module_description(void) { return lumaglide::filterDescription; }

namespace lumaglide::obs {
namespace {

Filter* filterOf(void* data) { return static_cast<Filter*>(data); }

obs_source_info filterInfo() {
    obs_source_info info{};
    info.id = "lumaglide_filter";
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    info.get_name = [](void*) { return obs_module_text(displayNameKey); };
    // A filter that cannot be made is not made; libobs then leaves it out.
    info.create = [](obs_data_t* settings, obs_source_t* source) -> void* {
        try {
            return new Filter(source, settings);
        } catch (const std::exception& e) {
            blog(LOG_ERROR, "[lumaglide] %s: the filter cannot be made: %s", obs_source_get_name(source), e.what());
            return nullptr;
        }
    };
    info.destroy = [](void* data) { delete filterOf(data); };
    info.get_defaults = setDefaults;
    info.get_properties = [](void* data) {
        return makeProperties(data, [](void* filter, obs_properties_t*, obs_property_t*, obs_data_t* settings) {
            return filterOf(filter)->lineEdited(settings);
        });
    };
    info.update = [](void* data, obs_data_t* settings) { filterOf(data)->update(settings); };
    info.video_tick = [](void* data, float) { filterOf(data)->tick(); };
    info.filter_video = [](void* data, obs_source_frame* frame) { return filterOf(data)->filterVideo(frame); };
    info.filter_remove = [](void* data, obs_source_t* parent) { filterOf(data)->removedFrom(parent); };
    return info;
}

}  // namespace
}  // namespace lumaglide::obs

bool obs_module_load(void) {
    const lumaglide::kernels::SelectionReport kernels = lumaglide::kernels::selectAndReportFromEnvironment();
    blog(kernels.refused ? LOG_WARNING : LOG_INFO, "[lumaglide] kernels: %s; CPU: %s", kernels.description.c_str(),
         kernels.cpu.c_str());
    const obs_source_info info = lumaglide::obs::filterInfo();
    obs_register_source(&info);
    return true;
}
