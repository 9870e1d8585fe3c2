// Video streams for the command-line host: YUV4MPEG2 (4:2:0, 4:2:2 and
// 4:4:4 at 8 to 16 bits) and raw XRGB frames (bytes B, G, R, X), read into
// and written from host buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/formats.h"
#include "hostside/host_side.h"
#include "platform/files.h"

namespace lumaglide::cli {

// The input, read through a buffer: a file (standard input too), or bytes in
// memory. Reading ends early, as Stopped, once the file's waker is woken.
class InputStream {
public:
    enum class State { Good, End, Stopped, Failed };

    explicit InputStream(platform::File& file, platform::Waker* waker = nullptr);
    InputStream(const uint8_t* data, size_t size);

    // The next byte, or -1 when there is none (state() says why).
    int get();
    // Puts back the byte that get() gave last.
    void unget();
    // Whether the input starts with `prefix`, reading no further than it
    // needs; nothing is taken from the input.
    bool startsWith(const std::string& prefix);
    // Up to `size` bytes; fewer only when the input ends or fails.
    size_t read(uint8_t* data, size_t size);
    State state() const { return state_; }
    // The bytes read ahead and not yet taken.
    size_t available() const { return end_ - at_; }
    // Why a read failed, as the system words it.
    const std::string& error() const;

private:
    bool fill();

    platform::File* file_ = nullptr;
    platform::Waker* waker_ = nullptr;
    std::unique_ptr<uint8_t[]> buffer_;
    const uint8_t* data_ = nullptr;
    size_t at_ = 0, end_ = 0;
    State state_ = State::Good;
};

enum class ReadResult { Frame, End, Stopped, Error };

// The longest header line read, without its line feed.
constexpr size_t maxHeaderLine = 4096;

// The colour range a Y4M stream declares (XCOLORRANGE=LIMITED or FULL).
enum class ColourRange { Unknown, Full, Limited };

// Reads a stream frame by frame. A frame is read whole before it is handed
// on, so a truncated frame is reported, never half delivered. The frame
// buffer is made only when the first frame comes: a header alone costs
// nothing, whatever size it declares.
class FrameReader {
public:
    // Y4M: reads and checks the stream header. False with a message, or
    // with none when the input stopped.
    static bool openY4m(InputStream& in, FrameReader& reader, std::string& error);
    // Raw XRGB frames of the given size.
    static void openRawXrgb(InputStream& in, int32_t width, int32_t height, FrameReader& reader);

    int32_t format() const { return format_; }
    // The format in the engine's table, and the frames' planes.
    const PixelFormatInfo& pixelFormat() const { return *pixelFormat_; }
    const hostside::HostFrame::Layout& layout() const { return layout_; }
    // Whether the module takes the format (XRGB and 8-bit 4:2:0, what a
    // VirtualDub host offers); the others run on the engine's stream.
    bool takenByModule() const;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    size_t frameBytes() const { return frameBytes_; }
    ColourRange colourRange() const { return colourRange_; }
    // Frames read whole so far.
    int64_t framesRead() const { return framesRead_; }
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

private:
    ReadResult stopped(std::string& error);
    void setFormat(const PixelFormatInfo& format);

    InputStream* in_ = nullptr;
    bool y4m_ = false;
    int32_t format_ = 0, width_ = 0, height_ = 0;
    const PixelFormatInfo* pixelFormat_ = nullptr;
    hostside::HostFrame::Layout layout_{};
    size_t frameBytes_ = 0;
    ColourRange colourRange_ = ColourRange::Unknown;
    int64_t framesRead_ = 0;
    std::string streamHeader_, frameHeader_;
    std::unique_ptr<uint8_t[]> buffer_;  // one packed frame, for frames that are not packed
};

// An output that keeps what is complete. Writes are unbuffered, so that what
// a failed write leaves is on the file; a regular file is then cut back to
// the end of the last piece kept, and never below the size it had when the
// run began to write it (what a file appended to held before).
class KeptOutput {
public:
    KeptOutput(const char* name) : name_(name) {}
    // Starts writing on `file`, which the output does not own.
    void begin(platform::File& file);
    bool started() const { return file_ != nullptr; }
    // False with a message ("cannot write <name>: why").
    bool put(const void* data, size_t size, std::string& error);
    // What is written so far stays.
    void keep();
    // Cuts a regular file back to what was kept; the message grows when it cannot.
    void cutBack(std::string& error);
    // The last write failed because nothing reads the pipe any more.
    bool brokenPipe() const { return file_ && file_->brokenPipe(); }

private:
    const char* name_;
    platform::File* file_ = nullptr;
    int64_t start_ = -1, kept_ = -1;  // in a regular file; -1 for other streams
};

// Writes frames in the reader's format; a Y4M stream repeats the input's
// headers. Each frame is kept once written, unless the caller keeps it with
// another output (see commit).
class FrameWriter {
public:
    explicit FrameWriter(const FrameReader& format) : format_(format) { line_.reserve(maxHeaderLine + 1); }
    void begin(platform::File& out) { out_.begin(out); }
    bool started() const { return out_.started(); }
    KeptOutput& output() { return out_; }

    // Writes the frame under its Y4M header line: `frameHeader`, or the
    // reader's current one when null. The frame is kept, unless `keep` is
    // false: then commit() or out_.cutBack() decides.
    bool write(const hostside::HostFrame& frame, std::string& error, const std::string* frameHeader = nullptr,
               bool keep = true);
    // A Y4M stream without frames still gets its header.
    bool finish(std::string& error);

private:
    bool writeStreamHeader(std::string& error);

    const FrameReader& format_;
    KeptOutput out_{"the output"};
    std::string line_;  // the frame's header line with its line feed, made without allocating
    bool headerWritten_ = false;
    std::unique_ptr<uint8_t[]> buffer_;  // one packed frame, for frames that are not packed
};

// The one-line message for frames that do not fit in memory.
std::string outOfMemory(const FrameReader& format);

// Scatters contiguous top-down planes into a frame's rows, and back.
void unpackFrame(const uint8_t* data, hostside::HostFrame& frame);
void packFrame(const hostside::HostFrame& frame, uint8_t* data);

}  // namespace lumaglide::cli
