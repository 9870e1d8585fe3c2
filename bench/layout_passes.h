// The passes of the interleaved layouts beside their planar formats' (layout_passes.cpp).
#pragma once

#include <map>
#include <string>

namespace lumaglide::bench {

// Registers `layout/<format>_1080p/<set>` for every set this CPU runs.
void registerLayoutBenchmarks();

// After the run `name` took `time` (kept in `times`): the line that gives a
// layout's time over its planar format's, once both have run, else "".
std::string layoutRatio(const std::string& name, double time, std::map<std::string, double>& times);

}  // namespace lumaglide::bench
