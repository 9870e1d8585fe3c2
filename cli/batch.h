// A batch: `lumaglide [options] --output-dir DIR INPUT...` corrects every
// INPUT into DIR/<INPUT's name>. Each is a run of this same program with the
// batch's other options, so it keeps every rule of a single run (the
// temporary file and the rename, the streams, the names, the stops); the
// batch starts them, up to `--jobs` at once, shows one progress line for all
// of them, passes a stop on to each, and ends with a summary.
//
// The filter's smoothing runs from frame to frame, so a file is never split:
// the work is spread by files, here and across machines.
#pragma once

#include <string>
#include <thread>

#include "cli/options.h"
#include "platform/files.h"

namespace lumaglide::cli {

// The runs at once when --jobs is not given: one for every kCoresPerJob
// cores, at least one. A run of a 1080p H.264 file keeps about that many
// cores busy with ffmpeg's own decoding and encoding threads, so more runs
// only crowd them (measured with x264's defaults and `ultrafast`).
constexpr int kCoresPerJob = 6;
constexpr int kMaxJobs = 256;

inline int defaultJobs() {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return cores / kCoresPerJob > 1 ? cores / kCoresPerJob : 1;
}

inline std::string defaultJobsRule() {
    return "one run for every " + std::to_string(kCoresPerJob) + " cores, at least one";
}

// Runs the batch that the options name; the exit status: 0 when no run
// failed, 1 when one did or the batch could not start, or the stop signal's.
int runBatch(const Options& o);

}  // namespace lumaglide::cli
