// A progress line on standard error: frames, frames per second and, when the
// frame count is known, the percentage and the time left. On a terminal the
// line is rewritten in place; into a file or a pipe, whole lines go out, a
// few seconds apart, so that a log reads line by line.
// And a batch's line over its runs, which it reads from theirs.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace lumaglide::cli {

class Progress {
public:
    Progress(bool enabled, bool terminal, int64_t expectedFrames)
        : enabled_(enabled), terminal_(terminal), expected_(expectedFrames) {}
    void frameDone(int64_t frames);
    void finish(int64_t frames);
    // What a line that print() wrote says: the frames, and the percentage
    // (-1 when it has none). False for any other line.
    static bool parse(const std::string& line, int64_t& frames, int& percent);

private:
    using Clock = std::chrono::steady_clock;
    void print(int64_t frames);

    bool enabled_, terminal_;
    int64_t expected_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastPrint_ = Clock::now();
    bool printed_ = false;
};

// A batch's line: the files finished of those it runs, how many failed, the
// frames per second of all its runs together and the time left.
class BatchProgress {
public:
    explicit BatchProgress(bool enabled) : enabled_(enabled) {}
    // `left` in seconds, or negative when not known yet. At most four times
    // a second, but always the last one, which ends the line.
    void show(int finished, int total, int failed, int64_t frames, double seconds, double left, bool last);
    // Takes the line away, for a message to go in its place.
    void clear();

private:
    bool enabled_;
    size_t width_ = 0;  // of the line shown
    double shownAt_ = -1;
};

}  // namespace lumaglide::cli
