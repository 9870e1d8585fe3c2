// When the stream a filter sees starts again, so that the smoothing starts
// again with it: the next frame shows its own mapping at once.
//
// Two signs: the source says so (a media source emits media_started when it
// starts or resumes and media_restart when it is restarted), or the frames
// do (their timestamps go back, as after a seek, or jump ahead by more than
// a second, as when a camera comes back or a paused source resumes; or their
// format or size changes). A media source that loops shows neither: libobs
// 29 runs its timestamps on and emits nothing, so a loop restarts the
// smoothing only where its first frame is a scene change.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <obs.h>

namespace lumaglide::obs {

// The parent source's restart signals, counted. follow() runs on the video
// thread (the filter's video_tick); the count is read there; the signals
// arrive on the source's threads; leave() runs where the filter is removed.
class ParentSignals {
public:
    ParentSignals() = default;
    ParentSignals(const ParentSignals&) = delete;
    ParentSignals& operator=(const ParentSignals&) = delete;
    ~ParentSignals() { leave(); }

    // Listens to `parent` (the filter's parent now, or null) instead of the
    // source listened to so far; nothing when it is the same.
    void follow(obs_source_t* parent);
    // Stops listening to `parent`; nothing when it is not the one listened to.
    void leave(obs_source_t* parent);
    // Stops listening to any source.
    void leave();

    // Restarts signalled so far.
    uint32_t count() const { return count_.load(std::memory_order_relaxed); }

private:
    static void signalled(void* self, calldata_t*);
    void disconnect(obs_source_t* source);
    void forget();

    std::atomic<uint32_t> count_{0};
    std::atomic<obs_source_t*> followed_{nullptr};  // compared without the lock, never dereferenced
    std::mutex mutex_;                              // guards weak_ and the connections
    obs_weak_source_t* weak_ = nullptr;             // the source listened to, while it lives
};

// The frames' own signs of a restart, checked frame by frame on the video thread.
class FrameContinuity {
public:
    // Whether `frame` starts the stream again after the frames before it.
    bool restarts(const obs_source_frame& frame);

private:
    bool seen_ = false;
    uint64_t timestamp_ = 0;
    video_format format_ = VIDEO_FORMAT_NONE;
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace lumaglide::obs
