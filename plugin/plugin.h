// What the module's translation units share: the callbacks that live in
// different files, the record behind an activation, and the module handle.
#pragma once

#include "abi/vdx.h"
#include "engine/instance.h"

namespace lumaglide {

// The module's own handle, as the loader last passed it (Windows only).
extern void* moduleHandle;

inline FilterInstance& instanceOf(const VDXFilterActivation* fa) {
    return *static_cast<FilterInstance*>(fa->filter_data);
}

// The script object with Config, the settings line and the descriptions.
extern VDXScriptObject scriptObject;
bool VDX_API fssProc(VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer, int length) noexcept;
void VDX_API stringProc2(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer,
                         int length) noexcept;
void VDX_API stringProc(const VDXFilterActivation* fa, const VDXFilterFunctions* ff, char* buffer) noexcept;

}  // namespace lumaglide
