// Video streams for the command-line host: YUV4MPEG2 (8-bit 4:2:0) and raw
// XRGB frames (bytes B, G, R, X), read into and written from host buffers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hostside/host_side.h"

namespace lumaglide::cli {

enum class ReadResult { Frame, End, Error };

// Reads a stream frame by frame. A frame is read whole before it is handed
// on, so a truncated frame is reported, never half delivered.
class FrameReader {
public:
    // Y4M: reads and checks the stream header.
    static bool openY4m(std::FILE* in, FrameReader& reader, std::string& error);
    // Raw XRGB frames of the given size.
    static void openRawXrgb(std::FILE* in, int32_t width, int32_t height, FrameReader& reader);

    int32_t format() const { return format_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    size_t frameBytes() const { return frameBytes_; }
    // The Y4M stream header, as read (without its line end).
    const std::string& streamHeader() const { return streamHeader_; }
    // The current frame's Y4M header (without its line end).
    const std::string& frameHeader() const { return frameHeader_; }

    ReadResult read(hostside::HostFrame& frame, std::string& error);

private:
    std::FILE* in_ = nullptr;
    bool y4m_ = false;
    int32_t format_ = 0, width_ = 0, height_ = 0;
    size_t frameBytes_ = 0;
    int64_t framesRead_ = 0;
    std::string streamHeader_, frameHeader_;
    std::vector<uint8_t> buffer_;
};

// Writes frames in the reader's format; a Y4M stream repeats the input's headers.
class FrameWriter {
public:
    FrameWriter(std::FILE* out, const FrameReader& format)
        : out_(out), format_(format), buffer_(format.frameBytes()) {}
    bool write(const hostside::HostFrame& frame, std::string& error);
    bool finish(std::string& error);

private:
    bool put(const void* data, size_t size, std::string& error);
    bool putLine(const std::string& line, std::string& error);
    bool writeStreamHeader(std::string& error);

    std::FILE* out_;
    const FrameReader& format_;
    bool headerWritten_ = false;
    std::vector<uint8_t> buffer_;
};

// Scatters contiguous top-down planes into a frame's rows, and back.
void unpackFrame(const uint8_t* data, hostside::HostFrame& frame);
void packFrame(const hostside::HostFrame& frame, uint8_t* data);

}  // namespace lumaglide::cli
