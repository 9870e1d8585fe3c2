// A progress line on standard error: frames, frames per second and, when the
// frame count is known, the percentage and the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace lumaglide::cli {

class Progress {
public:
    Progress(bool enabled, int64_t expectedFrames) : enabled_(enabled), expected_(expectedFrames) {}
    void frameDone(int64_t frames);
    void finish(int64_t frames);

private:
    using Clock = std::chrono::steady_clock;
    void print(int64_t frames);

    bool enabled_;
    int64_t expected_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastPrint_{};
    bool printed_ = false;
};

}  // namespace lumaglide::cli
