// A progress line on standard error: frames, frames per second and, when the
// frame count is known, the percentage and the time left. On a terminal the
// line is rewritten in place; into a file or a pipe, whole lines go out, a
// few seconds apart, so that a log reads line by line.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace lumaglide::cli {

class Progress {
public:
    Progress(bool enabled, bool terminal, int64_t expectedFrames)
        : enabled_(enabled), terminal_(terminal), expected_(expectedFrames) {}
    void frameDone(int64_t frames);
    void finish(int64_t frames);

private:
    using Clock = std::chrono::steady_clock;
    void print(int64_t frames);

    bool enabled_, terminal_;
    int64_t expected_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastPrint_ = Clock::now();
    bool printed_ = false;
};

}  // namespace lumaglide::cli
