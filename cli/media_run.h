// A media run: ffmpeg decodes INPUT for the filter, encodes its frames into
// a temporary file beside OUTPUT that takes OUTPUT's place when every step
// succeeded, or both. What the run does is decided once, before anything is
// decoded or encoded, as its plan: from the options, INPUT's first bytes,
// what OUTPUT is, and what ffprobe says of INPUT. Whatever OUTPUT's
// container cannot take, and whatever the filter cannot honestly make
// (HDR), is refused then, before anything is written.
#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/ffmpeg_process.h"
#include "cli/frame_pipeline.h"
#include "cli/media.h"
#include "cli/options.h"
#include "cli/outputs.h"
#include "cli/video_io.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace lumaglide::cli {

struct RunPlan {
    bool decode = false;  // INPUT is a media file, decoded by ffmpeg (else a stream read as it is)
    bool encode = false;  // OUTPUT is a media file, encoded by ffmpeg (else the stream written as it is)
    // The frames the filter gets: XRGB of this size (raw input, or media
    // through the XRGB path), else YUV4MPEG2 with its own header.
    bool rawXrgb = false;
    int32_t width = 0, height = 0;
    int64_t expectedFrames = -1;  // from ffprobe; -1 when unknown
    // The frames' colour range as the media run decided it, and why (for
    // the note); Unknown: as the stream's header says (a YUV4MPEG2 stream,
    // or a media stream the run could not probe).
    ColourRange range = ColourRange::Unknown;
    std::string rangeReason;
    std::string output;  // the file OUTPUT names: a symbolic link's target
    MediaJob job;        // the ffmpeg commands' facts
    std::string ffmpeg, ffprobe;
};

class MediaRun {
public:
    MediaRun(const Options& o, InputStream& in, platform::Waker& waker) : options_(o), in_(in), waker_(waker) {}
    ~MediaRun();

    // Decides what the run does, checking OUTPUT, making the temporary
    // folder, reading a piped INPUT into it and probing INPUT on the way.
    // False with the message.
    bool plan(RunPlan& plan, std::string& error);
    // Starts the decoder, when the plan has one.
    bool startDecoder(std::string& error);
    // Starts the encoder, when the plan has one, for frames of `frames` (read
    // from the stream's header; by default encoded at their depth and
    // subsampling) in `range` (the plan's range when it has one).
    bool startEncoder(ColourRange range, const PixelFormatInfo& frames, std::string& error);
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
    // encoded file takes OUTPUT's place when all succeeded (`frames` were
    // filtered; `encoderGone`: a write found the encoder's pipe closed). The
    // exit status, after the message.
    int finish(FirstFailure& failure, int64_t frames, bool encoderGone);
    // Removes the temporary folder (a run that ends otherwise).
    void abandon();

private:
    bool planOutput(RunPlan& plan, std::string& error);
    bool readPipedInput(RunPlan& plan, std::string& error);
    bool planMedia(RunPlan& plan, const MediaInfo& info, std::string& error);
    bool probe(const RunPlan& plan, MediaInfo& info, std::string& error);
    // Runs ffprobe on INPUT; its output in `text`.
    bool runProbe(const std::string& ffmpeg, const std::vector<std::string>& arguments, std::string& text,
                  std::string& error);
    void stopFeeding();
    void stopAll();
    // The encoder's failure, as the message names it; empty when it succeeded.
    std::string encodeFailure();
    // OUTPUT's stream `index` (0 the video) as a message names it.
    std::string outputStream(int index) const;

    const Options& options_;
    InputStream& in_;
    platform::Waker& waker_;
    RunPlan plan_;
    MediaInfo info_;  // the streams the plan points into
    bool variableRate_ = false;  // INPUT's video frames come at a variable rate
    platform::TemporaryFolder folder_;
    FfmpegProcess decoder_, encoder_;
    std::thread feeder_;  // a piped INPUT, fed to the decoder
    std::optional<platform::File> decoded_;
    std::optional<InputStream> decodedIn_;
};

}  // namespace lumaglide::cli
