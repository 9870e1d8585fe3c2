/*
 * Writes progress to standard error, for a single run and for a batch. A run's frameDone() is
 * throttled by time while its finish() is not, and both print through one method, whose log line
 * parse() can turn back into numbers. The batch line is redrawn in place and remembers its width,
 * so that a shorter line blanks out the rest of a longer one.
 */
#include "cli/progress.h"

#include <cstdlib>

namespace lumaglide::cli {

void Progress::frameDone(int64_t frames) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    const auto every = terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
    // On a terminal the first line goes out at once; in a log it waits five seconds from
    // construction, where lastPrint_ starts.
    if ((printed_ || !terminal_) && now - lastPrint_ < every) return;
    lastPrint_ = now;
    print(frames);
}

void Progress::finish(int64_t frames) {
    if (!enabled_) return;
    print(frames);
    if (terminal_) std::fputc('\n', stderr);
}

void Progress::print(int64_t frames) {
    printed_ = true;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
    std::fprintf(stderr, "%sframe %lld  %.1f fps", terminal_ ? "\r" : "", static_cast<long long>(frames), fps);
    if (expected_ > 0) {
        // More frames than expected stay at 100% with no time left. With 150 of 600 frames at 30
        // fps the line shows 25% and ETA 0:15.
        const int64_t shown = frames < expected_ ? frames : expected_;
        const double left = fps > 0 ? static_cast<double>(expected_ - shown) / fps : 0.0;
        std::fprintf(stderr, "  %3d%%  ETA %d:%02d", static_cast<int>(shown * 100 / expected_),
                     static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    }
    // The blanks cover what a slightly longer line before left on the terminal.
    std::fputs(terminal_ ? "   " : "\n", stderr);
    std::fflush(stderr);
}

bool Progress::parse(const std::string& line, int64_t& frames, int& percent) {
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.compare(at, 6, "frame ") != 0) return false;
    char* end = nullptr;
    frames = std::strtoll(line.c_str() + at + 6, &end, 10);
    if (end == line.c_str() + at + 6) return false;
    percent = -1;
    if (const size_t sign = line.find('%'); sign != std::string::npos) {
        size_t digits = sign;
        while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
        if (digits < sign) percent = std::atoi(line.c_str() + digits);
    }
    return true;
}

void BatchProgress::show(int finished, int total, int failed, int64_t frames, double seconds, double left,
                         bool last) {
    // A negative shownAt_ means no line is up, so the next one is drawn without waiting.
    if (!enabled_ || (!last && shownAt_ >= 0 && seconds - shownAt_ < 0.25)) return;
    shownAt_ = seconds;
    char line[160];
    int n = std::snprintf(line, sizeof line, "%d of %d files", finished, total);
    if (failed) n += std::snprintf(line + n, sizeof line - n, ", %d failed", failed);
    n += std::snprintf(line + n, sizeof line - n, "  %.1f fps", seconds > 0 ? static_cast<double>(frames) / seconds : 0.0);
    if (left >= 0 && !last)
        n += std::snprintf(line + n, sizeof line - n, "  ETA %d:%02d", static_cast<int>(left) / 60,
                           static_cast<int>(left) % 60);
    const size_t width = static_cast<size_t>(n);
    // After a line of 40 characters, one of 35 is followed by five blanks.
    std::fprintf(stderr, "\r%s%*s", line, width_ > width ? static_cast<int>(width_ - width) : 0, "");
    width_ = width;
    if (last) {
        std::fputc('\n', stderr);
        width_ = 0;
    }
    std::fflush(stderr);
}

void BatchProgress::clear() {
    if (!enabled_ || width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    width_ = 0;
    shownAt_ = -1;
}

}  // namespace lumaglide::cli
