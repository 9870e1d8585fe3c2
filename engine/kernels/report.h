// What a front end says of the kernel choice: the set that runs (or why the
// one asked for does not), and the CPU features that chose it. The command
// line's --version and warning, and the other front ends' logs, say it in
// these words.
#pragma once

#include <string>

#include "engine/kernels/kernels.h"

namespace lumaglide::kernels {

struct SelectionReport {
    std::string description;  // "avx512vbmi", or what was asked for and what runs instead
    bool refused;             // the named set is not the one that runs
    std::string cpu;          // the features it was chosen by: "avx2 (lacks avx512f, ...)"
};

// The report of `selection`, made for `request` (the LUMAGLIDE_KERNELS value, or null).
SelectionReport reportSelection(const KernelSelection& selection, const char* request);

// selectKernelsFromEnvironment, and its report.
SelectionReport selectAndReportFromEnvironment();

}  // namespace lumaglide::kernels
