// The Lumaglide filter on one OBS source: the engine's record, corrected
// frame by frame on OBS's video thread, and the settings handed to it from
// the threads that change them.
//
// filter_video runs on the video thread and there only takes what is handed
// over, applies it to the record through the engine's lifecycle, and runs
// the engine's pass on the frame in place: no allocation, no lock, no wait.
// (The stream's storage is made for the deepest format the filter reads
// when the filter is made; a later change of format starts the stream again
// within it.)
// update and the panel's callbacks may run on any thread (libobs 29 runs a
// video source's update in the video tick, the panel's on the UI thread);
// they are serialised with each other by a lock of their own, which the frame
// pass never takes, and hand the settings over wait-free.
#pragma once

#include <mutex>

#include <obs.h>

#include "engine/instance.h"
#include "engine/stream.h"
#include "obs/frame_formats.h"
#include "obs/handover.h"
#include "obs/panel.h"
#include "obs/restarts.h"

namespace lumaglide::obs {

class Filter {
public:
    Filter(obs_source_t* self, obs_data_t* settings);
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Any thread but the frame pass's.
    void update(obs_data_t* settings);
    // The panel's settings line was edited: whether it set the sliders.
    bool lineEdited(obs_data_t* settings);

    // The video thread.
    obs_source_frame* filterVideo(obs_source_frame* frame);
    void tick() { parentSignals_.follow(obs_filter_get_parent(self_)); }

    // Where the filter is removed.
    void removedFrom(obs_source_t* parent) { parentSignals_.leave(parent); }

private:
    // Takes the settings line and logs what it did; with updating_ held.
    bool takeLine(obs_data_t* settings);
    // Brings the record to the given settings for a frame of this range.
    void applyGiven(bool fullRange);
    // Logs, once per format, that frames of it pass through unchanged.
    void reportPassThrough(const obs_source_frame& frame, const char* why);

    obs_source_t* const self_;

    std::mutex updating_;  // serialises update and the panel's callbacks
    Handover<GivenSettings> handover_;
    ParentSignals parentSignals_;

    // The video thread's own.
    FilterInstance record_{};
    StreamState stream_;                      // sized for the deepest format when the filter is made
    const ObsFrameFormat* streamFormat_ = nullptr;  // the format the stream was started for
    GivenSettings given_{};
    FrameContinuity continuity_;
    uint32_t restartsSeen_ = 0;
    video_format reported_ = VIDEO_FORMAT_NONE;  // the last format reported as passed through
};

}  // namespace lumaglide::obs
