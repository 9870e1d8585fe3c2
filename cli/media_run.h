// A media run: ffmpeg decodes INPUT for the filter, encodes its frames into
// a temporary file beside OUTPUT that replaces OUTPUT when every step
// succeeded, or both. What the run does is decided once, before anything
// starts, as its plan: from the options, INPUT's first bytes and what
// ffprobe says of INPUT.
#pragma once

#include <optional>
#include <string>
#include <thread>

#include "cli/ffmpeg_process.h"
#include "cli/frame_pipeline.h"
#include "cli/media.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/video_io.h"
#include "platform/files.h"

namespace lumaglide::cli {

struct RunPlan {
    bool decode = false;  // INPUT is a media file, decoded by ffmpeg (else a stream read as it is)
    bool encode = false;  // OUTPUT is a media file, encoded by ffmpeg (else the stream written as it is)
    // The frames the filter gets: XRGB of this size (raw input, or media
    // through the XRGB path), else YUV4MPEG2 with its own header.
    bool rawXrgb = false;
    int32_t width = 0, height = 0;
    int64_t expectedFrames = -1;  // from ffprobe; -1 when unknown
    MediaJob job;                 // the ffmpeg commands' facts
    std::string ffmpeg;           // the program, found
};

class MediaRun {
public:
    MediaRun(const Options& o, InputStream& in, platform::Waker& waker) : options_(o), in_(in), waker_(waker) {}
    ~MediaRun();

    // Decides what the run does. False with the message (a missing ffmpeg,
    // --rgb without a size).
    bool plan(RunPlan& plan, std::string& error);
    // Starts the decoder that the plan names.
    bool start(const RunPlan& plan, std::string& error);
    // Starts the encoder that the plan names, for frames of `frames` (read
    // from the stream's header): by default at their depth and subsampling.
    bool startEncoder(const PixelFormatInfo& frames, std::string& error);
    // The stream of frames: the decoder's, or INPUT itself.
    InputStream& frames() { return decodedIn_ ? *decodedIn_ : in_; }
    // The stream's header could not be read: the decoder's own failure, when
    // it has one, else `error`; with neither, the run was stopped.
    int failedBeforeFrames(const std::string& error);
    // OUTPUT is the encoder's input, when there is an encoder.
    void giveOutput(Outputs& outputs);
    // After the frames: the encoder sees the end of its input, a decoder
    // whose frames were not all taken is stopped, each program's own
    // failure comes before the filter's, which follows from it, and the
    // encoded file replaces OUTPUT when all succeeded. The exit status,
    // after the message.
    int finish(FirstFailure& failure);
    // Removes the encoder's temporary file (a run that ends otherwise).
    void abandon();

private:
    void stopFeeding();

    const Options& options_;
    InputStream& in_;
    platform::Waker& waker_;
    RunPlan plan_;
    FfmpegProcess decoder_, encoder_;
    std::thread feeder_;  // standard input, fed to the decoder
    std::optional<platform::File> decoded_;
    std::optional<InputStream> decodedIn_;
    std::string temporary_;  // removed on every way out but success
};

}  // namespace lumaglide::cli
