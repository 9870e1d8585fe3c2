// The --stats file: one CSV row per frame with what the filter measured and
// decided. The module reports no figures of its own, so this program runs its
// own engine on the frame and the instance just before the module runs the
// frame, and checks the result against the state the module then stores; a
// stream the engine runs itself is measured and checked the same way. Levels
// are in the source's units: for samples deeper than 8 bits a last column,
// level_bits, says how many bits they have.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/video_io.h"
#include "engine/frame.h"
#include "engine/instance.h"
#include "engine/stream.h"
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

    // The levels of the rows: of samples of `depth` bits.
    void describeLevels(int32_t depth) { levelBits_ = depth; }
    // Measures and decides the frame as the record's pass is about to: the
    // module's (stream null), or the engine's stream.
    void before(FilterInstance& record, StreamState* stream, const hostside::HostFrame& source);
    // Checks the record's state once the frame has run, and makes the
    // frame's row (without allocating, given a row of capacity rowBytes).
    bool after(const FilterInstance& record, int64_t frameNumber, std::string& row, std::string& error);
    // The module's record, which fits() has checked to be Lumaglide's.
    static FilterInstance& recordOf(hostside::FilterInstanceHost& instance);
    // The engine's view of a host buffer: the top row of each plane and its pitch.
    static FrameView engineView(const hostside::HostFrame& frame);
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
    int32_t levelBits_ = 8;
    std::unique_ptr<Figures> figures_;
};

}  // namespace lumaglide::cli
