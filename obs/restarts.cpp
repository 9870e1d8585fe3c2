// When the stream starts again (obs/restarts.h).
#include "obs/restarts.h"

namespace lumaglide::obs {
namespace {

constexpr const char* restartSignals[] = {"media_started", "media_restart"};

// A frame more than this after the one before follows a gap in the stream.
constexpr uint64_t longestFrameGap = 1'000'000'000;  // nanoseconds

}  // namespace

void ParentSignals::signalled(void* self, calldata_t*) {
    static_cast<ParentSignals*>(self)->count_.fetch_add(1, std::memory_order_relaxed);
}

void ParentSignals::disconnect(obs_source_t* source) {
    signal_handler_t* handler = obs_source_get_signal_handler(source);
    for (const char* name : restartSignals) signal_handler_disconnect(handler, name, signalled, this);
}

// With mutex_ held: stops listening to the source of weak_, if it still
// lives (a source that is gone took its signals with it).
void ParentSignals::forget() {
    if (!weak_) return;
    if (obs_source_t* source = obs_weak_source_get_source(weak_)) {
        disconnect(source);
        obs_source_release(source);
    }
    obs_weak_source_release(weak_);
    weak_ = nullptr;
    followed_.store(nullptr, std::memory_order_relaxed);
}

void ParentSignals::follow(obs_source_t* parent) {
    if (followed_.load(std::memory_order_relaxed) == parent) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (weak_ && obs_weak_source_references_source(weak_, parent)) return;
    forget();
    if (!parent) return;
    signal_handler_t* handler = obs_source_get_signal_handler(parent);
    for (const char* name : restartSignals) signal_handler_connect(handler, name, signalled, this);
    weak_ = obs_source_get_weak_source(parent);
    followed_.store(parent, std::memory_order_relaxed);
}

void ParentSignals::leave(obs_source_t* parent) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (weak_ && obs_weak_source_references_source(weak_, parent)) forget();
}

void ParentSignals::leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    forget();
}

bool FrameContinuity::restarts(const obs_source_frame& frame) {
    const bool restart = seen_ && (frame.timestamp < timestamp_ || frame.timestamp - timestamp_ > longestFrameGap ||
                                   frame.format != format_ || frame.width != width_ || frame.height != height_);
    seen_ = true;
    timestamp_ = frame.timestamp;
    format_ = frame.format;
    width_ = frame.width;
    height_ = frame.height;
    return restart;
}

}  // namespace lumaglide::obs
