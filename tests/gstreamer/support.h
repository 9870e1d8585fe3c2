// What the element's tests share: GStreamer with this build's plug-in alone,
// frames as packed bytes and as GStreamer buffers, the element in a harness,
// and the command line's output on the same frames, the reference.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumaglide::test::gst {

// Starts GStreamer once for the process: a registry of the test's own, no
// plug-in of the system, the plug-in under test loaded from its file.
void startGstreamer();

// A frame as its planes one after the other, rows without padding, in the
// format's plane order (I420 as YUV4MPEG2 carries it, BGRx as raw XRGB).
using Packed = std::string;

struct Video {
    int32_t width = 0, height = 0;
    std::vector<Packed> frames;
};

// The frames of a planar YUV4MPEG2 file (any C tag the command line reads:
// 4:2:0, 4:2:2 and 4:4:4 at 8 to 16 bits), and of a raw file of frames of
// `frameBytes`.
Video readY4m(const std::string& path);
Video readRaw(const std::string& path, int32_t width, int32_t height, size_t frameBytes);
// Writes them back as files of the same kinds; `colour` is the Y4M header's
// C tag ("420jpeg", "422", "420p10", ...), which says the frames' layout.
void writeY4m(const std::string& path, const Video& video, const std::string& colour = "420jpeg");
void writeRaw(const std::string& path, const Video& video);

// Where two runs' frames first differ ("frame 3, byte 17 of 4608: 12, not
// 14"), or "" where they are the same.
std::string difference(const std::vector<Packed>& got, const std::vector<Packed>& expected);

GstVideoInfo videoInfo(GstVideoFormat format, int32_t width, int32_t height);
size_t packedBytes(const GstVideoInfo& info);
// A buffer in GStreamer's layout of `info` holding the packed frame, and back.
GstBuffer* bufferOf(const GstVideoInfo& info, const Packed& frame);
Packed packedOf(const GstVideoInfo& info, GstBuffer* buffer);

// The folder of this test run's files, removed when the process ends.
const std::string& scratchDir();
std::string scratch(const std::string& name);
std::string clipPath(const std::string& name);

// The frames of a clip as ffmpeg converts them to one of its raw pixel
// formats, each of packedBytes(info).
Video ffmpegFrames(const std::string& clipPath, const char* pixelFormat, const GstVideoInfo& info);

// lumaglide ARGS INPUT OUTPUT, which must succeed; what it wrote.
std::string runCli(std::vector<std::string> args, const std::string& input);

// The element in a harness, given these properties (as gst-launch gives them,
// by name and text) before it starts, with a bus of its own.
class Element {
public:
    explicit Element(const std::vector<std::pair<std::string, std::string>>& properties = {});
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    GstElement* element() const { return element_; }
    GstHarness* harness() const { return harness_; }
    GstBus* bus() const { return bus_; }

    void set(const std::string& property, const std::string& value);
    // Caps of `info`; the first ones start the stream.
    void setCaps(const GstVideoInfo& info);
    // One frame through the element; with `discont`, the buffer says so.
    Packed push(const GstVideoInfo& info, const Packed& frame, bool discont = false);
    std::vector<Packed> run(const GstVideoInfo& info, const std::vector<Packed>& frames);
    // The texts of the warnings on the bus so far.
    std::vector<std::string> warnings();

private:
    GstElement* element_ = nullptr;
    GstHarness* harness_ = nullptr;
    GstBus* bus_ = nullptr;
};

}  // namespace lumaglide::test::gst
