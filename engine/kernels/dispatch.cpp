// Choosing the kernel set: the best one the CPU runs, or the one that
// LUMAGLIDE_KERNELS names, falling back to the best set below it.
//
// The module takes no lock and uses no atomic, so the choice is a plain
// pointer, constant-initialised to the reference set and written once by an
// explicit call at start-up (the module's init entry point, a program's main),
// before any frame runs.
#include <cstdlib>
#include <cstring>

#include "engine/kernels/kernels.h"

namespace lumaglide::kernels {

#if LUMAGLIDE_X86_KERNELS
extern const KernelSet avx2Kernels;
extern const KernelSet avx512Kernels;
const KernelSet* const kernelSets[] = {&referenceKernels, &avx2Kernels, &avx512Kernels};
#else
const KernelSet* const kernelSets[] = {&referenceKernels};
#endif
const int kernelSetCount = sizeof kernelSets / sizeof kernelSets[0];

const KernelSet* activeKernelSet = &referenceKernels;

namespace {

KernelSelection selection = {&referenceKernels, false};

// What each set needs of the CPU. These checks are built without the sets'
// instructions, so they run anywhere.
bool cpuRunsSet(const KernelSet* set) {
#if LUMAGLIDE_X86_KERNELS
    __builtin_cpu_init();
    if (set == &avx2Kernels) return __builtin_cpu_supports("avx2");
    if (set == &avx512Kernels)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
#endif
    return set == &referenceKernels;
}

// Index of the named set, or kernelSetCount - 1 (the widest) for an unknown name.
int requestedIndex(const char* request) {
    for (int i = 0; i < kernelSetCount; ++i)
        if (std::strcmp(kernelSets[i]->name, request) == 0) return i;
    return kernelSetCount - 1;
}

}  // namespace

bool cpuRuns(const KernelSet& set) { return cpuRunsSet(&set); }

KernelSelection selectKernels(const char* request) {
    const bool named = request != nullptr && request[0] != '\0';
    int i = named ? requestedIndex(request) : kernelSetCount - 1;
    while (i > 0 && !cpuRunsSet(kernelSets[i])) --i;
    const KernelSet* chosen = kernelSets[i];
    selection = {chosen, named && std::strcmp(chosen->name, request) != 0};
    activeKernelSet = chosen;
    return selection;
}

KernelSelection selectKernelsFromEnvironment() { return selectKernels(std::getenv("LUMAGLIDE_KERNELS")); }

KernelSelection lastKernelSelection() { return selection; }

}  // namespace lumaglide::kernels
