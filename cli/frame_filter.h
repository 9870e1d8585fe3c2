// What filters a run's frames. The formats a VirtualDub host offers (XRGB
// and 8-bit 4:2:0) go through the module, by the host's calls; the others
// (4:2:2, 4:4:4, and samples deeper than 8 bits) run on this program's
// engine, in a stream held beside a record as the frei0r plug-in holds it,
// since the module's record, the host's, can hold no storage of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/frame_stats.h"
#include "engine/instance.h"
#include "engine/stream.h"
#include "hostside/host_side.h"

namespace lumaglide::cli {

class FrameFilter {
public:
    virtual ~FrameFilter() = default;
    // Filters frame number `frame` from `source` into `result`; with
    // `stats`, makes the frame's row of the stats file. False with the message.
    virtual bool filter(const hostside::HostFrame& source, hostside::HostFrame& result, int64_t frame,
                        FrameStatsWriter* stats, std::string& row, std::string& error) = 0;
};

// The module's instance, set up and started by the run.
class ModuleFilter : public FrameFilter {
public:
    explicit ModuleFilter(hostside::FilterInstanceHost& instance) : instance_(instance) {}
    bool filter(const hostside::HostFrame& source, hostside::HostFrame& result, int64_t frame,
                FrameStatsWriter* stats, std::string& row, std::string& error) override;

private:
    hostside::FilterInstanceHost& instance_;
};

// A record and a stream of the format: the settings stored by the script
// function's rule, as Config stores them in the module, and the stream
// started as the module's start callback starts its record.
class EngineFilter : public FrameFilter {
public:
    EngineFilter(const std::optional<std::vector<int32_t>>& config, const PixelFormatInfo& format);
    bool filter(const hostside::HostFrame& source, hostside::HostFrame& result, int64_t frame,
                FrameStatsWriter* stats, std::string& row, std::string& error) override;

private:
    FilterInstance record_;
    StreamState stream_;
};

}  // namespace lumaglide::cli
