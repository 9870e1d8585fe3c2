#include "cli/progress.h"

namespace lumaglide::cli {

void Progress::frameDone(int64_t frames) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    const auto every = terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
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
        const int64_t shown = frames < expected_ ? frames : expected_;
        const double left = fps > 0 ? static_cast<double>(expected_ - shown) / fps : 0.0;
        std::fprintf(stderr, "  %3d%%  ETA %d:%02d", static_cast<int>(shown * 100 / expected_),
                     static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    }
    std::fputs(terminal_ ? "   " : "\n", stderr);
    std::fflush(stderr);
}

}  // namespace lumaglide::cli
