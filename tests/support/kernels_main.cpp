// The main of the test programs that run the engine: it selects the kernel
// set as the module does at start-up (LUMAGLIDE_KERNELS forces one) and says
// which set runs, so that one program serves a CTest entry per set.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/kernels/kernels.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const lumaglide::kernels::KernelSelection s = lumaglide::kernels::selectKernelsFromEnvironment();
    std::printf("kernels: %s%s\n", s.set->name, s.refused ? " (the requested set is refused here)" : "");
    return RUN_ALL_TESTS();
}
