// A module whose filter fails on purpose, for the command line's handling of
// a failing startProc, runProc or endProc. Its Config script call says
// where: Config(proc, frame, result, ...) with proc 1 for startProc, 2 for
// runProc (on the given frame, counted from 1) and 3 for endProc, which then
// return `result`. Every other call succeeds, and runProc copies the source
// frame unchanged.
#include <cstring>

#include "abi/vdx.h"

#if defined(_WIN32)
#define EXPORT extern "C" __declspec(dllexport)
#else
#define EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct Failure {
    int proc;     // 1 start, 2 run, 3 end; 0 never
    int frame;    // the failing frame of runProc
    int result;   // what the failing proc returns
    int framesRun;
};

Failure& failureOf(const VDXFilterActivation* fa) { return *static_cast<Failure*>(fa->filter_data); }

void VDX_API config(IVDXScriptInterpreter*, void* context, VDXScriptValue* arguments, int count) noexcept {
    Failure& f = failureOf(static_cast<const VDXFilterActivation*>(context));
    if (count >= 3) f = {arguments[0].u.i, arguments[1].u.i, arguments[2].u.i, 0};
}

const VDXScriptFunctionDef functions[] = {{config, "Config", "0iiiiiiiii"}, {nullptr, nullptr, nullptr}};
VDXScriptObject script = {nullptr, functions, nullptr};

int32_t VDX_API paramProc(VDXFilterActivation* fa, const VDXFilterFunctions*) noexcept {
    fa->dst->mpPixmapLayout->format = fa->src->mpPixmapLayout->format;
    return 1 | 4;
}

int VDX_API startProc(VDXFilterActivation* fa, const VDXFilterFunctions*) noexcept {
    return failureOf(fa).proc == 1 ? failureOf(fa).result : 0;
}

void copyPlane(const void* from, ptrdiff_t fromPitch, void* to, ptrdiff_t toPitch, int32_t rowBytes, int32_t rows) {
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<char*>(to) + y * toPitch, static_cast<const char*>(from) + y * fromPitch,
                    static_cast<size_t>(rowBytes));
}

int VDX_API runProc(const VDXFilterActivation* fa, const VDXFilterFunctions*) noexcept {
    Failure& f = failureOf(fa);
    if (f.proc == 2 && ++f.framesRun == f.frame) return f.result;
    const VDXPixmap& s = *fa->src->mpPixmap;
    const VDXPixmap& d = *fa->dst->mpPixmap;
    if (s.format == kPixFormat_XRGB8888) {
        copyPlane(s.data, s.pitch, d.data, d.pitch, s.w * 4, s.h);
    } else {
        const int32_t cw = (s.w + 1) / 2, ch = (s.h + 1) / 2;
        copyPlane(s.data, s.pitch, d.data, d.pitch, s.w, s.h);
        copyPlane(s.data2, s.pitch2, d.data2, d.pitch2, cw, ch);
        copyPlane(s.data3, s.pitch3, d.data3, d.pitch3, cw, ch);
    }
    return 0;
}

int VDX_API endProc(VDXFilterActivation* fa, const VDXFilterFunctions*) noexcept {
    return failureOf(fa).proc == 3 ? failureOf(fa).result : 0;
}

VDXFilterDefinition definition() {
    VDXFilterDefinition d{};
    d.name = "Failing";
    d.inst_data_size = sizeof(Failure);
    d.runProc = runProc;
    d.paramProc = paramProc;
    d.startProc = startProc;
    d.endProc = endProc;
    d.script_obj = &script;
    return d;
}

VDXFilterDefinition filter = definition();

}  // namespace

EXPORT int VirtualdubFilterModuleInit2(VDXFilterModule* module, const VDXFilterFunctions* ff, int& version,
                                       int& compatibleVersion) {
    ff->addFilter(module, &filter, sizeof filter);
    version = kVDXFilterInterfaceVersion;
    compatibleVersion = kVDXFilterInterfaceVersion;
    return 0;
}

EXPORT void VirtualdubFilterModuleDeinit(VDXFilterModule*, const VDXFilterFunctions*) {}
