// YUV4MPEG2 and raw XRGB streams.
//
// A Y4M stream is one header line ("YUV4MPEG2 W.. H.. [F..] [I..] [A..]
// [C..] [X..]") and then, per frame, a line starting with "FRAME" followed by
// the Y, U and V planes, each top-down, chroma rounded up for odd sizes.
#include "cli/video_io.h"

#include <cerrno>
#include <cstring>

namespace lumaglide::cli {
namespace {

constexpr size_t kMaxHeaderLine = 4096;
constexpr int32_t kMaxDimension = 1 << 16;

// Reads up to a line end. False at end of input before any byte, or when the
// line is longer than the limit or cut short (then `complete` is false).
bool readLine(std::FILE* in, std::string& line, bool& complete) {
    line.clear();
    complete = false;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n') {
            complete = true;
            return true;
        }
        if (line.size() >= kMaxHeaderLine) return true;
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

bool parseDimension(const std::string& text, int32_t& value) {
    if (text.empty() || text.size() > 6) return false;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > kMaxDimension) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool readExactly(std::FILE* in, uint8_t* data, size_t size, size_t& got) {
    got = std::fread(data, 1, size, in);
    return got == size;
}

}  // namespace

void unpackFrame(const uint8_t* data, hostside::HostFrame& frame) {
    for (int p = 0; p < frame.planes(); ++p)
        for (int32_t y = 0; y < frame.rows(p); ++y, data += frame.rowBytes(p))
            std::memcpy(frame.row(p, y), data, static_cast<size_t>(frame.rowBytes(p)));
}

void packFrame(const hostside::HostFrame& frame, uint8_t* data) {
    for (int p = 0; p < frame.planes(); ++p)
        for (int32_t y = 0; y < frame.rows(p); ++y, data += frame.rowBytes(p))
            std::memcpy(data, frame.row(p, y), static_cast<size_t>(frame.rowBytes(p)));
}

bool FrameReader::openY4m(std::FILE* in, FrameReader& r, std::string& error) {
    r = FrameReader();
    r.in_ = in;
    r.y4m_ = true;
    r.format_ = kPixFormat_YUV420_Planar;
    bool complete = false;
    if (!readLine(in, r.streamHeader_, complete)) {
        error = "the input is empty: no YUV4MPEG2 header";
        return false;
    }
    if (!complete || r.streamHeader_.rfind("YUV4MPEG2 ", 0) != 0) {
        error = "malformed YUV4MPEG2 header: the input does not start with a \"YUV4MPEG2 \" line";
        return false;
    }
    bool haveWidth = false, haveHeight = false;
    size_t at = 10;
    while (at < r.streamHeader_.size()) {
        size_t end = r.streamHeader_.find(' ', at);
        if (end == std::string::npos) end = r.streamHeader_.size();
        const std::string token = r.streamHeader_.substr(at, end - at);
        at = end + 1;
        if (token.empty()) continue;
        const std::string value = token.substr(1);
        switch (token[0]) {
            case 'W':
                haveWidth = parseDimension(value, r.width_);
                if (!haveWidth) error = "malformed YUV4MPEG2 header: bad width \"" + value + "\"";
                break;
            case 'H':
                haveHeight = parseDimension(value, r.height_);
                if (!haveHeight) error = "malformed YUV4MPEG2 header: bad height \"" + value + "\"";
                break;
            case 'C':
                if (value != "420jpeg" && value != "420mpeg2" && value != "420paldv" && value != "420") {
                    error = "unsupported colour format C" + value + ": only 8-bit 4:2:0 is supported";
                    return false;
                }
                break;
            case 'F': case 'I': case 'A': case 'X':
                break;
            default:
                error = "malformed YUV4MPEG2 header: unknown tag \"" + token + "\"";
                return false;
        }
        if (!error.empty()) return false;
    }
    if (!haveWidth || !haveHeight) {
        error = "malformed YUV4MPEG2 header: width and height (W and H) are required";
        return false;
    }
    r.frameBytes_ = hostside::HostFrame::packedBytes(r.format_, r.width_, r.height_);
    r.buffer_.resize(r.frameBytes_);
    return true;
}

void FrameReader::openRawXrgb(std::FILE* in, int32_t width, int32_t height, FrameReader& r) {
    r = FrameReader();
    r.in_ = in;
    r.format_ = kPixFormat_XRGB8888;
    r.width_ = width;
    r.height_ = height;
    r.frameBytes_ = hostside::HostFrame::packedBytes(r.format_, width, height);
    r.buffer_.resize(r.frameBytes_);
}

ReadResult FrameReader::read(hostside::HostFrame& frame, std::string& error) {
    auto which = [&] { return "frame " + std::to_string(framesRead_ + 1); };
    if (y4m_) {
        bool complete = false;
        if (!readLine(in_, frameHeader_, complete)) {
            if (std::ferror(in_)) {
                error = "cannot read the input: " + std::string(std::strerror(errno));
                return ReadResult::Error;
            }
            return ReadResult::End;
        }
        if (!complete || frameHeader_.rfind("FRAME", 0) != 0 ||
            (frameHeader_.size() > 5 && frameHeader_[5] != ' ')) {
            error = "malformed frame header before " + which() + " (expected a \"FRAME\" line)";
            return ReadResult::Error;
        }
    }
    size_t got = 0;
    if (!readExactly(in_, buffer_.data(), frameBytes_, got)) {
        if (std::ferror(in_)) {
            error = "cannot read the input: " + std::string(std::strerror(errno));
            return ReadResult::Error;
        }
        if (got == 0 && !y4m_) return ReadResult::End;
        error = "truncated " + which() + ": " + std::to_string(got) + " of " + std::to_string(frameBytes_) +
                " bytes" + (y4m_ ? "" : " (the input size is not a whole number of " + std::to_string(width_) +
                                            "x" + std::to_string(height_) + " XRGB frames)");
        return ReadResult::Error;
    }
    unpackFrame(buffer_.data(), frame);
    ++framesRead_;
    return ReadResult::Frame;
}

bool FrameWriter::put(const void* data, size_t size, std::string& error) {
    if (std::fwrite(data, 1, size, out_) == size) return true;
    error = "cannot write the output: " + std::string(std::strerror(errno));
    return false;
}

bool FrameWriter::putLine(const std::string& line, std::string& error) {
    return put(line.data(), line.size(), error) && put("\n", 1, error);
}

bool FrameWriter::writeStreamHeader(std::string& error) {
    if (headerWritten_ || format_.streamHeader().empty()) return true;
    headerWritten_ = true;
    return putLine(format_.streamHeader(), error);
}

bool FrameWriter::write(const hostside::HostFrame& frame, std::string& error) {
    if (!writeStreamHeader(error)) return false;
    if (!format_.streamHeader().empty() && !putLine(format_.frameHeader(), error)) return false;
    packFrame(frame, buffer_.data());
    return put(buffer_.data(), buffer_.size(), error);
}

// A Y4M stream without frames still gets its header.
bool FrameWriter::finish(std::string& error) {
    if (!writeStreamHeader(error)) return false;
    if (std::fflush(out_) != 0) {
        error = "cannot write the output: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace lumaglide::cli
