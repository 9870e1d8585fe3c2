// Media files in and out: what ffprobe says of INPUT, the containers an
// OUTPUT may name and the streams each takes, and the ffmpeg commands that
// decode INPUT into frames the filter takes and encode its frames with
// INPUT's other streams, built as argument vectors (ffmpeg is never started
// through a shell). Every path reaches ffmpeg as a file ("file:" and the
// path, which cannot read as an option or another protocol), with the
// protocols limited to files and pipes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/video_io.h"
#include "engine/formats.h"

namespace lumaglide::cli {

// One stream of INPUT, as ffprobe tells it.
struct SourceStream {
    int index = -1;
    std::string kind;   // "video", "audio", "subtitle", "attachment", "data"
    std::string codec;  // "h264", "aac"; empty when ffprobe names none
    bool attachedPicture = false;  // a cover picture, not the video
    bool defaultStream = false;    // its disposition says "default"
    // Video only.
    std::string pixelFormat;  // "yuv420p10le"; empty when unknown
    int32_t width = 0, height = 0;
    std::string frameRate, averageRate;  // r_frame_rate and avg_frame_rate, "25/1"
    int64_t frames = -1;                 // the stream's count; -1 when unknown
    double duration = -1;                // seconds; -1 when unknown
    // The colour tags and the field order, as ffmpeg names them ("tv",
    // "bt709", "tt"); empty when unknown.
    std::string colourRange, colourPrimaries, colourTransfer, colourSpace, fieldOrder;
    int rotation = 0;  // degrees the picture is turned when shown (its display matrix)
};

struct MediaInfo {
    std::string format;    // ffprobe's format name, "mov,mp4,m4a,3gp,3g2,mj2"
    double duration = -1;  // the container's, in seconds; -1 when unknown
    std::vector<SourceStream> streams;

    // The video the filter runs on: the first video stream that is not a
    // cover picture; null when there is none.
    const SourceStream* video() const;
    // Its frames: the stream's count, else its duration or the container's
    // times its average rate; -1 when unknown.
    int64_t frames() const;
};

// ffprobe's arguments for INPUT (a path), and what its output says.
std::vector<std::string> probeArguments(const std::string& input);
MediaInfo parseProbe(const std::string& text);

// ffprobe's arguments for the timestamps of the first packets of INPUT's
// stream `index`, and whether they say the frames come at a variable rate
// (their steps differ by more than their rounding).
std::vector<std::string> timestampArguments(const std::string& input, int index);
bool variableRate(const std::string& text);

// "25/1" as a number; 0 when it is none.
double rate(const std::string& fraction);

// Whether a pixel format is RGB.
bool isRgb(const std::string& pixelFormat);

// The frames the filter gets of a source of ffmpeg's pixel format: planar
// YUV of its subsampling and depth, the same format for a planar one
// ("yuv422p10le", "yuvj444p"), the planar form of a semi-planar or packed
// one ("p010le" and "nv12" as "yuv420p10le" and "yuv420p", "yuyv422" as
// "yuv422p"); empty for any other (RGB, monochrome, 4:1:1, alpha), which is
// converted to 8-bit 4:2:0.
struct SourceFrames {
    std::string pixelFormat;  // ffmpeg's name of the frames, for -pix_fmt
    bool converted = false;   // the source is not planar: its samples are rearranged
};
SourceFrames sourceFrames(const std::string& pixelFormat);

// ffmpeg's name of an engine format: "yuv420p", "yuv422p10le"; and the
// format of such a name (the "yuvj" ones too), null for any other.
std::string ffmpegPixelFormat(const PixelFormatInfo& format);
const PixelFormatInfo* formatOfFfmpeg(const std::string& pixelFormat);

// A container an OUTPUT's extension names, with what it takes of the other
// streams: a list of codec names, "" for none, or null for whatever ffmpeg's
// muxer takes (it says so itself when it cannot).
struct Container {
    const char* extensions;  // ".mp4 .m4v"
    const char* muxer;       // ffmpeg's "-f"
    const char* name;        // as messages name it
    const char* audio;
    const char* textSubtitles;    // the codec text subtitles become; null: it takes none
    const char* bitmapSubtitles;  // the picture subtitles it takes
    const char* data;
    bool attachments;
    bool vp9;  // its default video encoder is VP9 (else H.264)
};

// The container an OUTPUT's extension names, or null for any other name
// (then ffmpeg picks one by the name, or refuses it).
const Container* containerFor(const std::string& path);
// The extensions of the containers above, ".mp4, .m4v, .mov, ...".
std::string containerExtensions();
// Whether the name ends in an extension at all.
bool hasExtension(const std::string& path);

bool isTextSubtitle(const std::string& codec);

// What happens to one of INPUT's other streams on the way to OUTPUT.
struct StreamPlan {
    const SourceStream* source = nullptr;
    enum class Action { Copy, Convert, Refuse } action = Action::Copy;
    std::string codec;  // Convert: the encoder ("mov_text")
};

// The plan of INPUT's other streams for OUTPUT's container, unless the
// user's encoder arguments say what to do with their kind.
std::vector<StreamPlan> planStreams(const MediaInfo& info, const Container* container,
                                    const std::vector<std::string>& encode);

// Whether the user's encoder arguments give a codec for (or drop) streams
// of a kind ("audio", "subtitle", "data").
bool encodeHandles(const std::vector<std::string>& encode, const std::string& kind);

// Everything the ffmpeg commands of a media run say.
struct MediaJob {
    std::string input;    // INPUT as a file for ffmpeg, or "-" when this program feeds it on standard input
    bool decode = false;  // INPUT is a media file (else it is YUV4MPEG2 or raw, read as before)
    bool rgb = false;     // the frames go through the XRGB path (bgr0)
    std::string output;   // the file the encoder writes (a temporary one); empty: no encoding
    const Container* container = nullptr;  // OUTPUT's; null: ffmpeg picks one by the name
    std::vector<std::string> encode;       // the user's encoder arguments; empty for the defaults
    SourceStream video;                    // the video's facts (for raw frames in: size and rate)
    std::vector<StreamPlan> streams;       // the other streams that go to OUTPUT, in INPUT's order
    // The frames' colour range, which OUTPUT is tagged with: Unknown leaves
    // the range to the stream (a YUV4MPEG2 INPUT).
    ColourRange range = ColourRange::Unknown;
    // The frames' format (the decoder's output, the filter's and the
    // encoder's input), as ffmpeg names it: "yuv420p" until it is known.
    std::string framesFormat = "yuv420p";
    std::vector<std::string> videoEncoder;  // the encoder's video arguments, for the frames' format
    std::string constantRate;  // a variable rate made constant at this one; empty: as it is
};

std::vector<std::string> decodeArguments(const MediaJob& job);
std::vector<std::string> encodeArguments(const MediaJob& job);
// The video encoder for a container and the frames' format when the user
// gives none: 8-bit 4:2:0 as H.264 (VP9 in webm); deeper or fuller chroma at
// the frames' own depth and subsampling: H.264 (High 10, High 4:2:2, High
// 4:4:4) up to 10 bits, HEVC at 12, FFV1 otherwise, and VP9 up to 12 bits in
// webm. False with the message for a container that holds none of them.
bool defaultEncoder(const Container* container, const PixelFormatInfo& frames, std::vector<std::string>& arguments,
                    std::string& error);

// Splits --encode's text into words as a shell would (spaces, '…' and "…"),
// without expanding anything. False with a message for an open quote.
bool splitArguments(const std::string& text, std::vector<std::string>& words, std::string& error);

// A command as a shell would take it back, each word quoted where needed.
std::string shellWords(const std::string& program, const std::vector<std::string>& arguments);

// The line of ffmpeg's log that gives the reason for a failure: the first
// that is not one of the lines that follow from another ("Conversion
// failed!"), without the address of the part that wrote it.
std::string reasonLine(const std::vector<std::string>& lines);

}  // namespace lumaglide::cli
