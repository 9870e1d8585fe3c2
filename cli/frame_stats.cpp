/*
 * Predicts what a frame's pass will decide, compares that with what the pass stored, and turns the
 * figures into CSV text. before() measures the source and leaves the mapping in figures_, the pass
 * runs, and after() reads figures_ to check and format the row, so the two calls must enclose the
 * same frame. put() works apart from them, on a finished row, and sends the header ahead of the
 * first one.
 */
#include "cli/frame_stats.h"

#include <cstdio>

#include "engine/correction.h"
#include "engine/kernels/kernels.h"
#include "engine/statistics.h"
#include "engine/stream.h"

namespace lumaglide::cli {

// The view drops the frame's constness, as one type serves source and result; writing through a
// source's view would change the caller's frame.
FrameView FrameStatsWriter::engineView(const hostside::HostFrame& frame) {
    FrameView v{frame.format(), frame.width(), frame.height(), {}};
    for (int p = 0; p < frame.planes(); ++p) v.plane[p] = {const_cast<uint8_t*>(frame.row(p, 0)), frame.pitch(p)};
    return v;
}

FilterInstance& FrameStatsWriter::recordOf(hostside::FilterInstanceHost& instance) {
    return *static_cast<FilterInstance*>(instance.record());
}

struct FrameStatsWriter::Figures {
    FrameStats stats{};
    FrameMapping mapping{};
};

FrameStatsWriter::FrameStatsWriter() : figures_(std::make_unique<Figures>()) {}
// Defined here, where Figures is complete, as unique_ptr needs in order to delete it.
FrameStatsWriter::~FrameStatsWriter() = default;

bool FrameStatsWriter::fits(const hostside::FilterModule& module, std::string& error) {
    if (module.definition().inst_data_size == static_cast<int>(sizeof(FilterInstance))) return true;
    error = "--stats needs the Lumaglide module: this module's instance is not Lumaglide's";
    return false;
}

void FrameStatsWriter::before(FilterInstance& inst, StreamState* stream, const hostside::HostFrame& source) {
    const FrameView view = engineView(source);
    if (!stream) {
        figures_->stats = measureFrame(view, source.width(), source.height(), inst.sourceMode);
        figures_->mapping = decideMapping(inst, figures_->stats);
        return;
    }
    figures_->stats = measurePlanarFrame(view, *stream->format, source.width(), source.height(), inst.sourceMode);
    figures_->mapping = decideMapping(inst, figures_->stats, streamLevels(inst, *stream));
}

bool FrameStatsWriter::after(const FilterInstance& inst, int64_t frameNumber, std::string& row,
                             std::string& error) {
    const FrameStats& s = figures_->stats;
    const FrameMapping& m = figures_->mapping;
    // Compared exactly, without a tolerance: both sides are expected to do the same arithmetic
    // from the same state.
    if (inst.blackLevel != m.blackLevel || inst.gain != m.gain) {
        error = "frame " + std::to_string(frameNumber) +
                ": the module's mapping differs from this program's engine (a module of another build?)";
        return false;
    }
    char text[rowBytes];
    // %.17g writes enough digits to read the same double back. An 8-bit row may be
    // 1,16,235,120,0.000000,0,16,1 and a 10-bit one ends with a further ,10.
    const int n = std::snprintf(text, sizeof text, "%lld,%d,%d,%d,%.6f,%d,%d,%.17g",
                                static_cast<long long>(frameNumber), s.lowLevel, s.highLevel, s.sourceLevel,
                                m.sceneDifference, m.sceneChange ? 1 : 0, m.blackLevel, m.gain);
    if (levelBits_ > 8)
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ",%d\n", static_cast<int>(levelBits_));
    else
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\n");
    row.assign(text);
    return true;
}

bool FrameStatsWriter::put(const std::string& row, std::string& error, bool keep) {
    static const std::string header8 =
        "frame,low_level,high_level,source_level,scene_difference,scene_change,black_level,gain\n";
    static const std::string deepHeader =
        "frame,low_level,high_level,source_level,scene_difference,scene_change,black_level,gain,level_bits\n";
    // The header waits for the first row because levelBits_ chooses its columns, so describeLevels
    // must have been called by then. finish() passes an empty row to get the header alone.
    if (!headerWritten_) {
        const std::string& header = levelBits_ > 8 ? deepHeader : header8;
        headerWritten_ = true;
        if (!out_.put(header.data(), header.size(), error)) {
            out_.cutBack(error);
            return false;
        }
        // Kept on its own, so that cutting back a failed first row leaves the header in place.
        out_.keep();
    }
    if (!out_.put(row.data(), row.size(), error)) {
        out_.cutBack(error);
        return false;
    }
    if (keep) out_.keep();
    return true;
}

}  // namespace lumaglide::cli
