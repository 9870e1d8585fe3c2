// The words of the kernel choice (engine/kernels/report.h).
#include "engine/kernels/report.h"

#include <cstdlib>

namespace lumaglide::kernels {
namespace {

// The features the kernel sets go by that the CPU has, then those it lacks.
std::string featureText(uint32_t features) {
    std::string has, lacks;
    for (const CpuFeatureName& f : cpuFeatureNames) {
        std::string& list = (features & f.feature) != 0 ? has : lacks;
        // The separator goes in only once the list has an entry, and the std::string on the right
        // makes + join text, since two char pointers cannot be added.
        list += (list.empty() ? "" : ", ") + std::string(f.name);
    }
    if (has.empty()) return "none of " + lacks;
    return lacks.empty() ? has : has + " (lacks " + lacks + ")";
}

}  // namespace

SelectionReport reportSelection(const KernelSelection& s, const char* request) {
    const std::string cpu = featureText(s.features);
    // Unless the selection was refused, the request is never read, so a null one is fine here.
    if (!s.refused) return {s.set->name, false, cpu};
    const std::string asked = request ? request : "";
    std::string names;
    bool known = false;
    for (int i = 0; i < kernelSetCount; ++i) {
        // The match is exact and case-sensitive; it tells a set this CPU cannot run from a name
        // that no set has, and only the latter gets the list of names.
        known = known || asked == kernelSets[i]->name;
        names += (i ? ", " : "") + std::string(kernelSets[i]->name);
    }
    const std::string why = known ? " is refused: this CPU lacks its instructions"
                                  : " names no kernel set (" + names + ")";
    return {"LUMAGLIDE_KERNELS=" + asked + why + "; " + s.set->name + " runs instead", true, cpu};
}

SelectionReport selectAndReportFromEnvironment() {
    // The pointer from getenv is needed only during the call, as the report holds its own copy of
    // the text.
    return reportSelection(selectKernelsFromEnvironment(), std::getenv("LUMAGLIDE_KERNELS"));
}

}  // namespace lumaglide::kernels
