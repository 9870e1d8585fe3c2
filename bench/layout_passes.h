// The passes of the interleaved layouts beside their planar formats' (layout_passes.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lumaglide::bench {

// Registers `layout/<format>_1080p/<set>` for every set this CPU runs.
void registerLayoutBenchmarks();

// Keeps the fastest time of each layout run.
void recordLayoutRun(const std::string& name, double time, std::map<std::string, double>& fastest);

// A line per layout and set: its fastest time over its planar format's.
std::vector<std::string> layoutRatios(const std::map<std::string, double>& fastest);

}  // namespace lumaglide::bench
