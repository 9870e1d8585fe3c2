// The --stats file: one CSV row per frame with what the filter measured and
// decided. The module reports no figures of its own, so this program runs its
// own engine on the frame and the instance just before the module runs the
// frame, and checks the result against the state the module then stores.
// This is the one part of the command line that uses the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/video_io.h"
#include "hostside/host_side.h"

namespace lumaglide::cli {


class FrameStatsWriter {
public:
    FrameStatsWriter();
    ~FrameStatsWriter();

    // The figures need the module's instance to be Lumaglide's.
    static bool fits(const hostside::FilterModule& module, std::string& error);
    // Starts the file on `out`, which the writer does not own; its header
    // row goes out with the first row.
    void begin(platform::File& out) { out_.begin(out); }
    bool isOpen() const { return out_.started(); }
    KeptOutput& output() { return out_; }

    // Measures and decides the frame as the instance's module is about to.
    void before(hostside::FilterInstanceHost& instance, const hostside::HostFrame& source);
    // Checks the module's state once it has run the frame, and makes the
    // frame's row (without allocating, given a row of capacity rowBytes).
    bool after(hostside::FilterInstanceHost& instance, int64_t frameNumber, std::string& row, std::string& error);
    static constexpr size_t rowBytes = 192;
    // Writes a row once its frame is written, kept unless `keep` is false
    // (see FrameWriter::write).
    bool put(const std::string& row, std::string& error, bool keep = true);
    // A file without rows still gets its header row.
    bool finish(std::string& error) { return headerWritten_ || put(std::string(), error); }

private:
    struct Figures;  // the engine's figures of the current frame
    KeptOutput out_{"the --stats file"};
    bool headerWritten_ = false;
    std::unique_ptr<Figures> figures_;
};

}  // namespace lumaglide::cli
