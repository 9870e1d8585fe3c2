// The CPU features the kernel sets go by, read without the engine's
// detection: CPUID and XGETBV asked directly (the instruction and whether the
// operating system saves its registers), and on Linux the kernel's list in
// /proc/cpuinfo. The tests hold the engine's detection against both, and a
// kernel-set entry skipped on a CPU that has its features fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/kernels/kernels.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <cpuid.h>
#endif

namespace lumaglide::test {

// The CpuFeature bits from CPUID and XGETBV.
inline uint32_t cpuidFeatures() {
    uint32_t features = 0;
#if defined(__x86_64__) || defined(_M_X64)
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27)) || !(c & (1u << 28))) return 0;  // OSXSAVE, AVX
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    const bool wideState = (lo & 0x6) == 0x6;      // XMM and YMM saved
    const bool avx512State = (lo & 0xe0) == 0xe0;  // opmask, ZMM_Hi256, Hi16_ZMM saved
    if (__get_cpuid_max(0, nullptr) < 7) return 0;
    __cpuid_count(7, 0, a, b, c, d);
    if (wideState && (b & (1u << 5))) features |= kernels::CpuAvx2;
    if (wideState && avx512State) {
        if (b & (1u << 16)) features |= kernels::CpuAvx512F;
        if (b & (1u << 30)) features |= kernels::CpuAvx512Bw;
        if (c & (1u << 1)) features |= kernels::CpuAvx512Vbmi;
    }
#endif
    return features;
}

// The CpuFeature bits that the first "flags" line of /proc/cpuinfo names;
// false when there is no such file (not Linux, no /proc).
inline bool procCpuinfoFeatures(uint32_t& features) {
    std::FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (!f) return false;
    std::string flags;
    char line[8192];
    while (flags.empty() && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "flags", 5) == 0 && std::strchr(line, ':'))
            flags = std::string(" ") + (std::strchr(line, ':') + 1);
    std::fclose(f);
    if (flags.empty()) return false;
    for (char& ch : flags)
        if (ch == '\n' || ch == '\t') ch = ' ';
    // The kernel's names for the features.
    const struct {
        uint32_t feature;
        const char* flag;
    } named[] = {{kernels::CpuAvx2, "avx2"},
                 {kernels::CpuAvx512F, "avx512f"},
                 {kernels::CpuAvx512Bw, "avx512bw"},
                 {kernels::CpuAvx512Vbmi, "avx512vbmi"}};
    features = 0;
    for (const auto& n : named)
        if (flags.find(" " + std::string(n.flag) + " ") != std::string::npos) features |= n.feature;
    return true;
}

}  // namespace lumaglide::test
