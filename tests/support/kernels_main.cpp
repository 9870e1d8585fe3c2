// The main of the test programs that run the engine: it selects the kernel
// set as the module does at start-up (LUMAGLIDE_KERNELS forces one) and says
// which set runs, so that one program serves a CTest entry per set. A forced
// set that this CPU does not run makes the whole program a skip (exit 77,
// which CTest reports as Skipped), never a pass on another set's kernels;
// a name that is no set is an error, and so is a skip of a set whose
// features the CPU has by CPUID read apart from the engine's detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/kernels/kernels.h"
#include "support/cpu_features.h"
#include "support/skip_report.h"

namespace {

constexpr int skipped = 77;  // the entries' SKIP_RETURN_CODE

bool namesASet(const char* request) {
    for (int i = 0; i < lumaglide::kernels::kernelSetCount; ++i)
        if (std::strcmp(lumaglide::kernels::kernelSets[i]->name, request) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* request = std::getenv("LUMAGLIDE_KERNELS");
    const lumaglide::kernels::KernelSelection s = lumaglide::kernels::selectKernelsFromEnvironment();
    if (s.refused) {
        if (!namesASet(request)) {
            std::printf("kernels: LUMAGLIDE_KERNELS=%s names no kernel set\n", request);
            return 1;
        }
        const lumaglide::kernels::KernelSet& asked = **std::find_if(
            lumaglide::kernels::kernelSets, lumaglide::kernels::kernelSets + lumaglide::kernels::kernelSetCount,
            [&](const lumaglide::kernels::KernelSet* k) { return std::strcmp(k->name, request) == 0; });
        if (lumaglide::kernels::runsOn(asked, lumaglide::test::cpuidFeatures())) {
            std::printf("kernels: %s refused, but CPUID says this CPU and system run it\n", request);
            return 1;
        }
        std::printf("skipped: kernel set %s: this CPU does not run it\n", request);
        return skipped;
    }
    std::printf("kernels: %s\n", s.set->name);
    lumaglide::test::reportSkips();
    return RUN_ALL_TESTS();
}
