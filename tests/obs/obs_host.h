// libobs itself as the tests' host: a private Xvfb display, libobs started
// on it with the OpenGL module on Mesa's software renderer, the module from
// the build tree loaded as OBS loads a plug-in, and chains of a private async
// source that sends the test's frames, the Lumaglide filter and a capture
// filter after it that hands each filtered frame back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <obs.h>

namespace lumaglide::test::obshost {

// How a frame of an OBS format is laid out, as the tests fill and read it:
// per plane, bytes per sample group and how far the plane is subsampled.
struct PlaneShape {
    int bytesPerGroup;  // bytes of one group of samples (a pixel, or two pixels of a packed 4:2:2 pair)
    int pixelsPerGroup;
    int heightShift;    // rows: the height rounded up over 2^shift
};

struct FormatShape {
    video_format format;
    const char* name;
    int planes;
    PlaneShape plane[4];
    bool yuv;
    int bytesPerSample;  // 1, or 2 for little-endian 16-bit samples
    int shift;           // the bit of a 16-bit sample where its level starts
    int packedLuma;      // packed 4:2:2: the byte of each pair that holds luma (0 or 1); else -1
};

const FormatShape& shapeOf(video_format format);

// A frame the test owns, its planes without padding.
struct TestFrame {
    video_format format = VIDEO_FORMAT_NONE;
    uint32_t width = 0, height = 0;
    uint64_t timestamp = 0;
    bool fullRange = true;
    std::vector<uint8_t> plane[4];

    int32_t rowBytes(int p) const;
    int32_t rows(int p) const;
};

TestFrame blankFrame(video_format format, uint32_t width, uint32_t height);

// Lines the module logged ("[lumaglide] ..."), in order.
std::vector<std::string> moduleLog();
void clearModuleLog();
// What libobs said of the renderer when video started.
std::string rendererLine();

// Starts the host once for the process; false with the reason in `why`.
bool startHost(std::string& why);
void stopHost();

// One private async source, unbuffered, with the Lumaglide filter and the
// capture filter added after it.
class Chain {
public:
    explicit Chain(const char* filterSettingsJson);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    bool ready() const { return source_ && filter_ && capture_; }
    obs_source_t* source() const { return source_; }
    obs_source_t* filter() const { return filter_; }

    // Sends the frame and waits until it has passed both filters; false
    // (and `out` untouched) when it did not come back in time.
    bool send(const TestFrame& frame, TestFrame& out);
    // Sends every frame; the filtered frames in order, or fewer on a timeout.
    std::vector<TestFrame> sendAll(const std::vector<TestFrame>& frames);

private:
    obs_source_t* source_ = nullptr;
    obs_source_t* filter_ = nullptr;
    obs_source_t* capture_ = nullptr;
};

}  // namespace lumaglide::test::obshost
