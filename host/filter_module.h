// What the module's translation units share: the instance callbacks that
// live in different files, and the module handle.
#pragma once

#include "engine/instance.h"
#include "host/vdx.h"

namespace lumaglide {

// The module's own handle, as the loader last passed it (Windows only).
extern void* moduleHandle;

inline FilterInstance& instanceOf(const VDXFilterActivation* fa) {
    return *static_cast<FilterInstance*>(fa->filter_data);
}

extern VDXScriptObject scriptObject;

int configProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff, VDXHWND owner);
bool fssProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer, int length);
void stringProc2(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer, int length);
void stringProc(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer);

}  // namespace lumaglide
