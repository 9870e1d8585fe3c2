// The --stats file: one CSV row per frame with what the filter measured and
// decided. The figures come from the engine's own functions, run on the frame
// and the instance just before the module runs the frame, and are checked
// against the state the module stores.
#pragma once

#include <cstdio>
#include <string>

#include "engine/correction.h"
#include "host/host_side.h"

namespace lumaglide::cli {

// The engine's view of a host buffer, rows top-down.
FrameView engineView(const hostside::HostFrame& frame);

class FrameStatsWriter {
public:
    // The figures need the module's instance to be Lumaglide's.
    static bool fits(const hostside::FilterModule& module, std::string& error);
    // Starts the file on `out`, which the writer does not own, with its header row.
    void begin(std::FILE* out);
    bool isOpen() const { return out_ != nullptr; }

    // Measures and decides the frame as the module is about to.
    void before(const FilterInstance& inst, const hostside::HostFrame& source);
    // Writes the row once the module has run the frame.
    bool after(const FilterInstance& inst, int64_t frameNumber, std::string& error);
    // Flushes what is written.
    bool finish(std::string& error);

private:
    std::FILE* out_ = nullptr;
    FrameStats stats_{};
    FrameMapping mapping_{};
};

}  // namespace lumaglide::cli
