// The frame pipeline of a run: while the filter runs on the main thread,
// frame after frame as the host runs it, the next frames are read ahead on
// one thread and the finished ones written behind on another. Whatever
// stops it (the end of the input, a failure, a closed pipe, a stop signal),
// the frames written whole stay with their stats rows, and the failure
// reported is the first in frame order.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cli/frame_filter.h"
#include "cli/outputs.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/video_io.h"
#include "hostside/host_side.h"
#include "platform/files.h"

namespace lumaglide::cli {

// The first failure of a run in frame order: the one reported, whichever
// thread found it first.
class FirstFailure {
public:
    static constexpr int64_t kAfterAllFrames = INT64_MAX;

    void report(int64_t frame, const std::string& message, int code = kExitError);
    bool any();
    // The exit status after the message, 0 when nothing failed.
    int exit();

private:
    std::mutex mutex_;
    bool reported_ = false;
    int64_t frame_ = kAfterAllFrames;
    std::string message_;
    int code_ = 0;
};

// Reads, filters and writes every frame. The buffers are made as frames
// come, and the outputs opened when the first is ready to be written. Stops
// at the first failure, at a stop request (after the frame in hand), or at
// the end of the input. Returns the frames filtered; false from `joined`
// when the reading thread had to be left behind (a read the system would
// not end).
int64_t runFrames(FrameReader& reader, FrameFilter& filter, Outputs& outputs,
                  const std::vector<Endpoint>& inputs, Progress& progress, platform::Waker& waker,
                  FirstFailure& failure, bool& joined);

// After the last frame: a stream without frames is opened and written now
// (its headers), unless something went wrong.
void finishOutputs(Outputs& outputs, const std::vector<Endpoint>& inputs, FirstFailure& failure);

}  // namespace lumaglide::cli
