// The lumaglide element: a GstVideoFilter that corrects every frame in place
// through the engine, one record per element, the adaptation carried from
// frame to frame; a seek, a gap, a discontinuity or new caps restart the
// smoothing.
#pragma once

#include <gst/video/gstvideofilter.h>

#include "engine/kernels/report.h"

G_BEGIN_DECLS

GType gst_lumaglide_get_type(void);

G_END_DECLS

namespace lumaglide::gst {

// The element's name, as pipelines name it.
constexpr const char* elementName = "lumaglide";

// The plug-in's kernel choice, made once when it is loaded, which every
// element logs when its stream starts (and posts as a warning where the set
// asked for is refused).
void rememberKernelChoice(const kernels::SelectionReport& report);

}  // namespace lumaglide::gst
