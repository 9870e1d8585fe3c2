// Choosing the kernel set: the best one the CPU runs, or the one that
// LUMAGLIDE_KERNELS names, falling back to the best set below it.
//
// The choice itself is a pure function of the request and the CPU's feature
// bits, so that every fallback can be tried with features the CPU lacks.
// The module takes no lock and uses no atomic, so the active set is a plain
// pointer, constant-initialised to the reference set and written once by an
// explicit call at start-up (the module's init entry point, a program's
// main), before any frame runs.
#include <cstdlib>
#include <cstring>

#include "engine/kernels/kernels.h"

namespace lumaglide::kernels {

#if LUMAGLIDE_X86_KERNELS
extern const KernelSet avx2Kernels;
extern const KernelSet avx512bwKernels;
extern const KernelSet avx512vbmiKernels;
const KernelSet* const kernelSets[] = {&referenceKernels, &avx2Kernels, &avx512bwKernels, &avx512vbmiKernels};
#else
const KernelSet* const kernelSets[] = {&referenceKernels};
#endif
const int kernelSetCount = sizeof kernelSets / sizeof kernelSets[0];

const KernelSet* activeKernelSet = &referenceKernels;

namespace {

KernelSelection selection = {&referenceKernels, false, 0};

// Index of the named set, or kernelSetCount - 1 (the widest) for an unknown name.
int requestedIndex(const char* request) {
    for (int i = 0; i < kernelSetCount; ++i)
        if (std::strcmp(kernelSets[i]->name, request) == 0) return i;
    return kernelSetCount - 1;
}

}  // namespace

// Built without the sets' instructions, so it runs anywhere. The compiler's
// checks include the operating system's saving of the wide registers.
uint32_t cpuFeatures() {
    uint32_t features = 0;
#if LUMAGLIDE_X86_KERNELS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) features |= CpuAvx2;
    if (__builtin_cpu_supports("avx512f")) features |= CpuAvx512F;
    if (__builtin_cpu_supports("avx512bw")) features |= CpuAvx512Bw;
    if (__builtin_cpu_supports("avx512vbmi")) features |= CpuAvx512Vbmi;
#endif
    return features;
}

KernelSelection chooseKernels(const char* request, uint32_t features) {
    const bool named = request != nullptr && request[0] != '\0';
    int i = named ? requestedIndex(request) : kernelSetCount - 1;
    while (i > 0 && !runsOn(*kernelSets[i], features)) --i;
    const KernelSet* chosen = kernelSets[i];
    return {chosen, named && std::strcmp(chosen->name, request) != 0, features};
}

KernelSelection selectKernels(const char* request) {
    selection = chooseKernels(request, cpuFeatures());
    activeKernelSet = selection.set;
    return selection;
}

KernelSelection selectKernelsFromEnvironment() { return selectKernels(std::getenv("LUMAGLIDE_KERNELS")); }

KernelSelection lastKernelSelection() { return selection; }

}  // namespace lumaglide::kernels
