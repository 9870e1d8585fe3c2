// Media files in and out: the ffmpeg commands that decode INPUT into frames
// the filter takes and encode its frames with INPUT's other streams, built
// as argument vectors (ffmpeg is never started through a shell).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/formats.h"

namespace lumaglide::cli {

// The container an OUTPUT's extension names, as ffmpeg's muxer ("mp4"), or
// null for any other name.
const char* containerFor(const std::string& path);

// What ffprobe tells of INPUT's first video stream.
struct VideoInfo {
    std::string pixelFormat;  // "yuv420p10le"; empty when unknown
    int32_t width = 0, height = 0;
    std::string frameRate;    // "25/1"
    int64_t frames = -1;      // from the stream's count, else its duration; -1 when unknown
    // The colour tags, as ffmpeg names them ("tv", "bt709"); empty when unknown.
    std::string colourRange, colourPrimaries, colourTransfer, colourSpace;
};

// ffprobe's arguments for INPUT, and what its output says.
std::vector<std::string> probeArguments(const std::string& input);
VideoInfo parseProbe(const std::string& text);

// Whether the decoded frames are 8-bit 4:2:0 already.
bool isFilterFormat(const std::string& pixelFormat);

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

struct MediaJob {
    std::string input;      // INPUT; "-" when lumaglide feeds ffmpeg what it reads
    bool decode = false;    // INPUT is a media file (else it is YUV4MPEG2 or raw, read as before)
    bool rgb = false;       // the frames go through the XRGB path (bgr0)
    std::string output;     // the file the encoder writes: a temporary one beside OUTPUT
    const char* container = nullptr;  // OUTPUT's container; null: no encoding
    std::vector<std::string> encode;  // the user's encoder arguments; empty for the defaults
    VideoInfo video;
    // The frames' format (the decoder's output, the filter's and the
    // encoder's input), as ffmpeg names it: "yuv420p" until it is known.
    std::string framesFormat = "yuv420p";
    std::vector<std::string> videoEncoder;  // the encoder's video arguments, for the frames' format
};

std::vector<std::string> decodeArguments(const MediaJob& job);
std::vector<std::string> encodeArguments(const MediaJob& job);
// The video encoder for a container and the frames' format when the user
// gives none: 8-bit 4:2:0 as H.264 (VP9 in webm); deeper or fuller chroma at
// the frames' own depth and subsampling: H.264 (High 10, High 4:2:2, High
// 4:4:4) up to 10 bits, HEVC at 12, FFV1 otherwise, and VP9 up to 12 bits in
// webm. False with the message for a container that holds none of them.
bool defaultEncoder(const char* container, const PixelFormatInfo& frames, std::vector<std::string>& arguments,
                    std::string& error);

// Splits --encode's text into words as a shell would (spaces, '…' and "…"),
// without expanding anything. False with a message for an open quote.
bool splitArguments(const std::string& text, std::vector<std::string>& words, std::string& error);

// A name for the encoder's file in OUTPUT's folder, which `id` makes unique
// to this run.
std::string temporaryPath(const std::string& output, unsigned long id);

}  // namespace lumaglide::cli
