// The module's frames and the engine's.
#include "cli/frame_filter.h"

#include <cstring>

#include "cli/report.h"
#include "engine/lifecycle.h"
#include "engine/settings.h"

namespace lumaglide::cli {

// The stats calls enclose the run: before() needs the record as the last frame left it, and
// after() compares what this run stored. A nonzero code from the module ends the frame before a
// row is made.
bool ModuleFilter::filter(const hostside::HostFrame& source, hostside::HostFrame& result, int64_t frame,
                          FrameStatsWriter* stats, std::string& row, std::string& error) {
    if (stats) stats->before(FrameStatsWriter::recordOf(instance_), nullptr, source);
    if (const int code = instance_.run(source, result)) {
        error = procFailed("runProc", code, " on frame " + std::to_string(frame));
        return false;
    }
    return !stats || stats->after(FrameStatsWriter::recordOf(instance_), frame, row, error);
}

EngineFilter::EngineFilter(const std::optional<std::vector<int32_t>>& config, const PixelFormatInfo& format) {
    std::memset(&record_, 0, sizeof record_);  // as a host allocates it
    // Settings go in before the stream starts, the order the module gets too; without a config the
    // record reaches startStream zero-filled.
    if (config) applyConfigArguments(record_, config->data(), static_cast<int>(config->size()));
    startStream(record_, stream_, format);
}

bool EngineFilter::filter(const hostside::HostFrame& source, hostside::HostFrame& result, int64_t frame,
                          FrameStatsWriter* stats, std::string& row, std::string& error) {
    if (stats) stats->before(record_, &stream_, source);
    processStreamFrame(record_, stream_, FrameStatsWriter::engineView(source), FrameStatsWriter::engineView(result));
    // No status is taken from the engine's pass, so only the stats check can fail the frame.
    return !stats || stats->after(record_, frame, row, error);
}

}  // namespace lumaglide::cli
