#include "cli/frame_stats.h"

#include <cerrno>
#include <cstring>

#include "engine/statistics.h"

namespace lumaglide::cli {
FrameView engineView(const hostside::HostFrame& frame) {
    FrameView v{frame.format(), frame.width(), frame.height(), {}};
    for (int p = 0; p < frame.planes(); ++p) {
        uint8_t* top = const_cast<uint8_t*>(frame.row(p, 0));
        const ptrdiff_t pitch = frame.rows(p) > 1 ? frame.row(p, 1) - frame.row(p, 0) : 0;
        v.plane[p] = {top, pitch};
    }
    return v;
}

bool FrameStatsWriter::fits(const hostside::FilterModule& module, std::string& error) {
    if (module.definition().inst_data_size == static_cast<int>(sizeof(FilterInstance))) return true;
    error = "--stats needs the Lumaglide module: this module's instance is not Lumaglide's";
    return false;
}

void FrameStatsWriter::begin(std::FILE* out) {
    out_ = out;
    std::fputs("frame,low_level,high_level,source_level,scene_difference,scene_change,black_level,gain\n", out_);
}

void FrameStatsWriter::before(const FilterInstance& inst, const hostside::HostFrame& source) {
    stats_ = measureFrame(engineView(source), source.width(), source.height(), inst.sourceMode);
    mapping_ = decideMapping(inst, stats_);
}

bool FrameStatsWriter::after(const FilterInstance& inst, int64_t frameNumber, std::string& error) {
    if (inst.blackLevel != mapping_.blackLevel || inst.gain != mapping_.gain) {
        error = "frame " + std::to_string(frameNumber) +
                ": the module's mapping differs from this program's engine (a module of another build?)";
        return false;
    }
    std::fprintf(out_, "%lld,%d,%d,%d,%.6f,%d,%d,%.17g\n", static_cast<long long>(frameNumber), stats_.lowLevel,
                 stats_.highLevel, stats_.sourceLevel, mapping_.sceneDifference, mapping_.sceneChange ? 1 : 0,
                 mapping_.blackLevel, mapping_.gain);
    return true;
}

bool FrameStatsWriter::finish(std::string& error) {
    if (!out_) return true;
    const bool ok = std::fflush(out_) == 0 && !std::ferror(out_);
    if (!ok) error = std::string("cannot write the stats file: ") + std::strerror(errno);
    return ok;
}

}  // namespace lumaglide::cli
