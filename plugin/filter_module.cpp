// The module's face towards the host: the two exported entry points, the one
// filter definition, and the callbacks for negotiation, start, run, end and
// configuration.
//
// No callback constructs, copies or destroys an instance: the host's
// zero-filled record is the uninitialised state, and the first start, dialog
// opening or script call applies the defaults.
#include "engine/correction.h"
#include "engine/identity.h"
#include "engine/lifecycle.h"
#include "engine/kernels/kernels.h"
#include "plugin/plugin.h"
#include "ui/settings_dialog.h"

#if defined(_WIN32)
#define LUMAGLIDE_EXPORT extern "C" __declspec(dllexport)
#else
#define LUMAGLIDE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace lumaglide {
namespace {

// Flag word of negotiation: separate source and destination buffers (1),
// formats other than the legacy 32-bit one (4).
constexpr int32_t kNegotiationFlags = 1 | 4;
constexpr int32_t kNotSupported = -1;

// The pointer addFilter returned, kept for removeFilter.
VDXFilterDefinition* registeredDefinition = nullptr;

int32_t VDX_API paramProc(VDXFilterActivation* fa, const VDXFilterFunctions*) noexcept {
    switch (fa->src->mpPixmapLayout->format) {
        case kPixFormat_YUV420_Planar:
            fa->dst->depth = 0;
            fa->dst->mpPixmapLayout->format = kPixFormat_YUV420_Planar;
            return kNegotiationFlags;
        case kPixFormat_XRGB8888:
            fa->dst->mpPixmapLayout->format = kPixFormat_XRGB8888;
            return kNegotiationFlags;
        default:
            return kNotSupported;
    }
}

int VDX_API startProc(VDXFilterActivation* fa, const VDXFilterFunctions*) noexcept {
    startInstance(instanceOf(fa));
    return 0;
}

// XRGB frames are read through the legacy bitmap view, planar frames through
// their pixmaps. The size is the destination's.
FrameView frameView(int32_t format, const VDXFBitmap& bitmap, const VDXFBitmap& sizeFrom) {
    FrameView v{format, sizeFrom.w, sizeFrom.h, {}};
    if (format == kPixFormat_XRGB8888) {
        v.plane[0] = {reinterpret_cast<uint8_t*>(bitmap.data), bitmap.pitch};
    } else {
        const VDXPixmap& px = *bitmap.mpPixmap;
        v.plane[0] = {static_cast<uint8_t*>(px.data), px.pitch};
        v.plane[1] = {static_cast<uint8_t*>(px.data2), px.pitch2};
        v.plane[2] = {static_cast<uint8_t*>(px.data3), px.pitch3};
    }
    return v;
}

int VDX_API runProc(const VDXFilterActivation* fa, const VDXFilterFunctions*) noexcept {
    const int32_t format = fa->src->mpPixmap->format;
    const FrameView source = frameView(format, *fa->src, *fa->dst);
    const FrameView destination = frameView(format, *fa->dst, *fa->dst);
    processFrame(instanceOf(fa), source, destination);
    return 0;
}

int VDX_API endProc(VDXFilterActivation*, const VDXFilterFunctions*) noexcept { return 0; }

// The dialog edits the instance with the host's preview lent to it; the
// host's answer is 0 after OK (or a dialog that could not be created) and 1
// after Cancel.
int VDX_API configProc(VDXFilterActivation* fa, const VDXFilterFunctions*, VDXHWND owner) noexcept {
    FilterInstance& inst = instanceOf(fa);
    inst.preview = fa->ifp;
    return runSettingsDialog(inst, owner, moduleHandle) != 0 ? 0 : 1;
}

constexpr VDXFilterDefinition makeFilterDefinition() {
    VDXFilterDefinition d{};  // reserved members, private data and later slots null
    d.name = filterName;
    d.desc = filterDescription;
    d.maker = filterMaker;
    d.inst_data_size = static_cast<int>(sizeof(FilterInstance));
    d.initProc = nullptr;    // the zero-filled record is the initial state
    d.deinitProc = nullptr;  // the record owns nothing to release
    d.runProc = runProc;
    d.paramProc = paramProc;
    d.configProc = configProc;
    d.stringProc = stringProc;
    d.startProc = startProc;
    d.endProc = endProc;
    d.script_obj = &scriptObject;
    d.fssProc = fssProc;
    d.stringProc2 = stringProc2;
    return d;
}

const VDXFilterDefinition filterDefinition = makeFilterDefinition();

}  // namespace

void* moduleHandle = nullptr;

}  // namespace lumaglide

using namespace lumaglide;

// Registers the one filter. The versions passed in are not read: the module
// is written for version 14 and works with nothing older.
LUMAGLIDE_EXPORT int VDX_API VirtualdubFilterModuleInit2(VDXFilterModule* module, const VDXFilterFunctions* ff,
                                                         int& version, int& compatibleVersion) {
    // Once per load, before any frame: the best kernels this CPU runs, or those LUMAGLIDE_KERNELS names.
    kernels::selectKernelsFromEnvironment();
    // addFilter copies the record; the static one is never written.
    VDXFilterDefinition* registered =
        ff->addFilter(module, const_cast<VDXFilterDefinition*>(&filterDefinition), kVDXFilterDefinitionSize);
    version = kVDXFilterInterfaceVersion;
    registeredDefinition = registered;
    compatibleVersion = kVDXFilterInterfaceVersion;
    return 0;
}

LUMAGLIDE_EXPORT void VDX_API VirtualdubFilterModuleDeinit(VDXFilterModule*, const VDXFilterFunctions* ff) {
    ff->removeFilter(registeredDefinition);
}
