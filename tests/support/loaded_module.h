// The module built beside the test, loaded once for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/instance.h"
#include "hostside/host_side.h"

namespace lumaglide::test {

inline hostside::FilterModule& loadedModule() {
    static std::unique_ptr<hostside::FilterModule> module = [] {
        std::string error;
        auto m = hostside::FilterModule::load(hostside::defaultModulePath(), error);
        if (!m) {
            ADD_FAILURE() << error;
            std::abort();
        }
        return m;
    }();
    return *module;
}

inline FilterInstance& recordOf(hostside::FilterInstanceHost& inst) {
    return *static_cast<FilterInstance*>(inst.record());
}

}  // namespace lumaglide::test
