#include "cli/frame_stats.h"

#include <cstdio>

#include "engine/correction.h"
#include "engine/kernels/kernels.h"
#include "engine/statistics.h"

namespace lumaglide::cli {
namespace {

// The engine's view of a host buffer: the top row of each plane and its pitch.
FrameView engineView(const hostside::HostFrame& frame) {
    FrameView v{frame.format(), frame.width(), frame.height(), {}};
    for (int p = 0; p < frame.planes(); ++p) v.plane[p] = {const_cast<uint8_t*>(frame.row(p, 0)), frame.pitch(p)};
    return v;
}

// The module's record, which fits() has checked to be Lumaglide's.
const FilterInstance& recordOf(hostside::FilterInstanceHost& instance) {
    return *static_cast<const FilterInstance*>(instance.record());
}

}  // namespace

struct FrameStatsWriter::Figures {
    FrameStats stats{};
    FrameMapping mapping{};
};

FrameStatsWriter::FrameStatsWriter() : figures_(std::make_unique<Figures>()) {}
FrameStatsWriter::~FrameStatsWriter() = default;

bool FrameStatsWriter::fits(const hostside::FilterModule& module, std::string& error) {
    if (module.definition().inst_data_size == static_cast<int>(sizeof(FilterInstance))) return true;
    error = "--stats needs the Lumaglide module: this module's instance is not Lumaglide's";
    return false;
}

void FrameStatsWriter::before(hostside::FilterInstanceHost& instance, const hostside::HostFrame& source) {
    const FilterInstance& inst = recordOf(instance);
    figures_->stats = measureFrame(engineView(source), source.width(), source.height(), inst.sourceMode);
    figures_->mapping = decideMapping(inst, figures_->stats);
}

bool FrameStatsWriter::after(hostside::FilterInstanceHost& instance, int64_t frameNumber, std::string& row,
                             std::string& error) {
    const FilterInstance& inst = recordOf(instance);
    const FrameStats& s = figures_->stats;
    const FrameMapping& m = figures_->mapping;
    if (inst.blackLevel != m.blackLevel || inst.gain != m.gain) {
        error = "frame " + std::to_string(frameNumber) +
                ": the module's mapping differs from this program's engine (a module of another build?)";
        return false;
    }
    char text[rowBytes];
    std::snprintf(text, sizeof text, "%lld,%d,%d,%d,%.6f,%d,%d,%.17g\n", static_cast<long long>(frameNumber),
                  s.lowLevel, s.highLevel, s.sourceLevel, m.sceneDifference, m.sceneChange ? 1 : 0, m.blackLevel,
                  m.gain);
    row.assign(text);
    return true;
}

bool FrameStatsWriter::put(const std::string& row, std::string& error, bool keep) {
    static const std::string header =
        "frame,low_level,high_level,source_level,scene_difference,scene_change,black_level,gain\n";
    if (!headerWritten_) {
        headerWritten_ = true;
        if (!out_.put(header.data(), header.size(), error)) {
            out_.cutBack(error);
            return false;
        }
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
