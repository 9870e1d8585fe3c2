// Video streams for the command-line host: YUV4MPEG2 (8-bit 4:2:0) and raw
// XRGB frames (bytes B, G, R, X), read into and written from host buffers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "hostside/host_side.h"

namespace lumaglide::cli {

enum class ReadResult { Frame, End, Error };

// The longest header line read, without its line feed.
constexpr size_t maxHeaderLine = 4096;

// Reads a stream frame by frame. A frame is read whole before it is handed
// on, so a truncated frame is reported, never half delivered. The frame
// buffer is made only when the first frame comes: a header alone costs
// nothing, whatever size it declares.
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

    // Reads up to the next frame's bytes: its header line (Y4M) and the
    // first byte of its data. Frame when a frame follows.
    ReadResult next(std::string& error);
    // Reads the frame that next() found into `frame`.
    ReadResult readFrame(hostside::HostFrame& frame, std::string& error);
    // next() and readFrame() together.
    ReadResult read(hostside::HostFrame& frame, std::string& error);

    // Makes the buffer for frames that are not packed; throws
    // std::bad_alloc when memory runs out.
    void allocate();

private:
    std::FILE* in_ = nullptr;
    bool y4m_ = false;
    int32_t format_ = 0, width_ = 0, height_ = 0;
    size_t frameBytes_ = 0;
    int64_t framesRead_ = 0;
    std::string streamHeader_, frameHeader_;
    std::unique_ptr<uint8_t[]> buffer_;  // one packed frame; made by allocate()
};

// Writes frames in the reader's format; a Y4M stream repeats the input's
// headers. The stream is written unbuffered, so that what a failed write
// leaves is on the file: on a regular file it is cut back to the end of the
// last complete frame (the stream header alone when there is none).
class FrameWriter {
public:
    explicit FrameWriter(const FrameReader& format) : format_(format) {}
    // Starts writing on `out`, which the writer does not own.
    void begin(std::FILE* out);
    bool started() const { return out_ != nullptr; }
    // Makes the buffer for frames that are not packed; throws std::bad_alloc
    // when memory runs out.
    void allocate();

    // Writes the frame under its Y4M header line: `frameHeader`, or the
    // reader's current one when null.
    bool write(const hostside::HostFrame& frame, std::string& error, const std::string* frameHeader = nullptr);
    bool finish(std::string& error);

private:
    bool put(const void* data, size_t size, std::string& error);
    bool putLine(const std::string& line, std::string& error);
    bool writeStreamHeader(std::string& error);
    bool failed(std::string& error);
    void keep();

    std::FILE* out_ = nullptr;
    const FrameReader& format_;
    bool headerWritten_ = false;
    int64_t kept_ = -1;  // end of the last complete frame in a regular file; -1 for other streams
    std::unique_ptr<uint8_t[]> buffer_;
};

// The one-line message for frames that do not fit in memory.
std::string outOfMemory(const FrameReader& format);

// Scatters contiguous top-down planes into a frame's rows, and back.
void unpackFrame(const uint8_t* data, hostside::HostFrame& frame);
void packFrame(const hostside::HostFrame& frame, uint8_t* data);

}  // namespace lumaglide::cli
