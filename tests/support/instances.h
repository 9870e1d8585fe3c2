// Instances for engine tests, made as the host makes them: zero-filled.
#pragma once

#include <cstring>
#include <functional>

#include "engine/instance.h"

namespace lumaglide::test {

inline FilterInstance zeroFilledInstance() {
    FilterInstance inst;
    std::memset(&inst, 0, sizeof inst);
    return inst;
}

// Defaults applied, the settings changed by `edit`, the curve built.
inline FilterInstance readyInstance(const std::function<void(FilterInstance&)>& edit = {}) {
    FilterInstance inst = zeroFilledInstance();
    applyDefaults(inst);
    if (edit) edit(inst);
    rebuildTargetCurve(inst);
    return inst;
}

}  // namespace lumaglide::test
