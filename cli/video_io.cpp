// YUV4MPEG2 and raw XRGB streams.
//
// A Y4M stream is one header line ("YUV4MPEG2 W.. H.. [F..] [I..] [A..]
// [C..] [X..]") and then, per frame, a line starting with "FRAME" followed by
// the Y, U and V planes, each top-down, chroma rounded up for odd sizes.
// Lines end in a line feed alone.
#include "cli/video_io.h"

#include <cerrno>
#include <cstring>

#include "cli/console.h"

namespace lumaglide::cli {
namespace {

constexpr int32_t kMaxDimension = 1 << 16;

enum class LineResult {
    Line,     // a whole line, without its line feed
    End,      // the input ended before any byte
    Cut,      // the input ended inside the line
    TooLong,  // no line feed within maxHeaderLine bytes
    Failed,   // a read error; errno says which
};

LineResult readLine(std::FILE* in, std::string& line) {
    line.clear();
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n') return LineResult::Line;
        if (line.size() >= maxHeaderLine) return LineResult::TooLong;
        line.push_back(static_cast<char>(c));
    }
    if (std::ferror(in)) return LineResult::Failed;
    return line.empty() ? LineResult::End : LineResult::Cut;
}

std::string readError() { return "cannot read the input: " + std::string(std::strerror(errno)); }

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

bool parseCount(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoll(text);
    return value <= INT32_MAX;
}

// A frame rate or a pixel aspect, "n:d": both positive, or 0:0 for unknown.
bool isRatio(const std::string& text) {
    const size_t colon = text.find(':');
    int64_t n = 0, d = 0;
    if (colon == std::string::npos || !parseCount(text.substr(0, colon), n) || !parseCount(text.substr(colon + 1), d))
        return false;
    return (n == 0) == (d == 0);
}

bool isInterlacing(const std::string& text) {
    return text == "p" || text == "t" || text == "b" || text == "m" || text == "?";
}

bool isPrintable(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
    return true;
}

bool endsInCarriageReturn(const std::string& line) { return !line.empty() && line.back() == '\r'; }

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

std::string outOfMemory(const FrameReader& format) {
    return "not enough memory for frames of " + std::to_string(format.width()) + "x" +
           std::to_string(format.height()) + " (" + std::to_string(format.frameBytes()) + " bytes each)";
}

bool FrameReader::openY4m(std::FILE* in, FrameReader& r, std::string& error) {
    r = FrameReader();
    r.in_ = in;
    r.y4m_ = true;
    r.format_ = kPixFormat_YUV420_Planar;
    const std::string malformed = "malformed YUV4MPEG2 header: ";
    const LineResult line = readLine(in, r.streamHeader_);
    if (line == LineResult::Failed) {
        error = readError();
        return false;
    }
    if (line == LineResult::End) {
        error = "the input is empty: no YUV4MPEG2 header";
        return false;
    }
    if (r.streamHeader_.rfind("YUV4MPEG2 ", 0) != 0) {
        error = malformed + "the input does not start with a \"YUV4MPEG2 \" line";
        return false;
    }
    if (line == LineResult::TooLong) {
        error = malformed + "the header line is longer than " + std::to_string(maxHeaderLine) + " bytes";
        return false;
    }
    if (line == LineResult::Cut) {
        error = malformed + "the input ends inside the header line";
        return false;
    }
    if (endsInCarriageReturn(r.streamHeader_)) {
        error = malformed + "the line ends in a carriage return (a CRLF line end; YUV4MPEG2 lines end in \\n alone)";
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
        const std::string quoted = "\"" + printable(token) + "\"";
        bool good = true;
        const char* what = "";
        switch (token[0]) {
            case 'W':
                good = haveWidth = parseDimension(value, r.width_);
                what = "width (1 to 65536)";
                break;
            case 'H':
                good = haveHeight = parseDimension(value, r.height_);
                what = "height (1 to 65536)";
                break;
            case 'C':
                if (value != "420jpeg" && value != "420mpeg2" && value != "420paldv" && value != "420") {
                    error = "unsupported colour format C" + printable(value) + ": only 8-bit 4:2:0 is supported";
                    return false;
                }
                break;
            case 'F':
                good = isRatio(value);
                what = "frame rate (Fn:d, or F0:0 for unknown)";
                break;
            case 'A':
                good = isRatio(value);
                what = "pixel aspect (An:d, or A0:0 for unknown)";
                break;
            case 'I':
                good = isInterlacing(value);
                what = "interlacing (Ip, It, Ib, Im or I?)";
                break;
            case 'X':
                good = !value.empty() && isPrintable(value);
                what = "extension tag (X followed by printable text)";
                break;
            default:
                error = malformed + "unknown tag " + quoted;
                return false;
        }
        if (!good) {
            error = malformed + "bad " + what + ": " + quoted;
            return false;
        }
    }
    if (!haveWidth || !haveHeight) {
        error = malformed + "width and height (W and H) are required";
        return false;
    }
    r.frameBytes_ = hostside::HostFrame::packedBytes(r.format_, r.width_, r.height_);
    return true;
}

void FrameReader::openRawXrgb(std::FILE* in, int32_t width, int32_t height, FrameReader& r) {
    r = FrameReader();
    r.in_ = in;
    r.format_ = kPixFormat_XRGB8888;
    r.width_ = width;
    r.height_ = height;
    r.frameBytes_ = hostside::HostFrame::packedBytes(r.format_, width, height);
}

void FrameReader::allocate() {
    if (!buffer_) buffer_.reset(new uint8_t[frameBytes_]);
}

ReadResult FrameReader::next(std::string& error) {
    const std::string which = "frame " + std::to_string(framesRead_ + 1);
    if (y4m_) {
        const LineResult line = readLine(in_, frameHeader_);
        if (line == LineResult::Failed) {
            error = readError();
            return ReadResult::Error;
        }
        if (line == LineResult::End) return ReadResult::End;
        const char* why = nullptr;
        if (line == LineResult::TooLong)
            why = "longer than 4096 bytes";
        else if (endsInCarriageReturn(frameHeader_))
            why = "it ends in a carriage return";
        else if (frameHeader_.rfind("FRAME", 0) != 0 || (frameHeader_.size() > 5 && frameHeader_[5] != ' '))
            why = "expected a \"FRAME\" line";
        else if (line == LineResult::Cut)
            why = "the input ends inside it";
        if (why) {
            error = "malformed frame header before " + which + " (" + why + ")";
            return ReadResult::Error;
        }
    }
    // The frame's first byte, before any buffer is made for it.
    const int c = std::fgetc(in_);
    if (c == EOF) {
        if (std::ferror(in_)) {
            error = readError();
            return ReadResult::Error;
        }
        if (y4m_) {
            error = "truncated " + which + ": 0 of " + std::to_string(frameBytes_) + " bytes";
            return ReadResult::Error;
        }
        if (framesRead_ > 0) return ReadResult::End;
        error = "the input is empty: no raw XRGB frame";
        return ReadResult::Error;
    }
    std::ungetc(c, in_);
    return ReadResult::Frame;
}

ReadResult FrameReader::readFrame(hostside::HostFrame& frame, std::string& error) {
    // A packed frame takes the stream's bytes as they come; any other is
    // scattered from the reader's buffer.
    uint8_t* into = frame.packed();
    if (!into) {
        allocate();
        into = buffer_.get();
    }
    size_t got = 0;
    if (!readExactly(in_, into, frameBytes_, got)) {
        if (std::ferror(in_)) {
            error = readError();
            return ReadResult::Error;
        }
        error = "truncated frame " + std::to_string(framesRead_ + 1) + ": " + std::to_string(got) + " of " +
                std::to_string(frameBytes_) + " bytes" +
                (y4m_ ? "" : " (the input size is not a whole number of " + std::to_string(width_) + "x" +
                                 std::to_string(height_) + " XRGB frames)");
        return ReadResult::Error;
    }
    if (!frame.packed()) unpackFrame(buffer_.get(), frame);
    ++framesRead_;
    return ReadResult::Frame;
}

ReadResult FrameReader::read(hostside::HostFrame& frame, std::string& error) {
    const ReadResult r = next(error);
    return r == ReadResult::Frame ? readFrame(frame, error) : r;
}

void FrameWriter::begin(std::FILE* out) {
    out_ = out;
    std::setvbuf(out_, nullptr, _IONBF, 0);
    kept_ = writeOffset(out_);
}

void FrameWriter::allocate() {
    if (!buffer_) buffer_.reset(new uint8_t[format_.frameBytes()]);
}

bool FrameWriter::put(const void* data, size_t size, std::string& error) {
    if (std::fwrite(data, 1, size, out_) == size) return true;
    error = "cannot write the output: " + std::string(std::strerror(errno));
    return false;
}

bool FrameWriter::putLine(const std::string& line, std::string& error) {
    return put(line.data(), line.size(), error) && put("\n", 1, error);
}

// What is written up to here stays when a later write fails.
void FrameWriter::keep() {
    if (kept_ >= 0) kept_ = writeOffset(out_);
}

bool FrameWriter::failed(std::string& error) {
    if (kept_ >= 0 && !truncateFile(out_, kept_))
        error += "; cannot cut it back to its last complete frame: " + std::string(std::strerror(errno));
    return false;
}

bool FrameWriter::writeStreamHeader(std::string& error) {
    if (headerWritten_ || format_.streamHeader().empty()) return true;
    headerWritten_ = true;
    if (!putLine(format_.streamHeader(), error)) return failed(error);
    keep();
    return true;
}

bool FrameWriter::write(const hostside::HostFrame& frame, std::string& error, const std::string* frameHeader) {
    if (!writeStreamHeader(error)) return false;
    if (!format_.streamHeader().empty() &&
        !putLine(frameHeader ? *frameHeader : format_.frameHeader(), error))
        return failed(error);
    // A packed frame is written as it is; any other is gathered into the writer's buffer.
    const uint8_t* bytes = frame.packed();
    if (!bytes) {
        allocate();
        packFrame(frame, buffer_.get());
        bytes = buffer_.get();
    }
    if (!put(bytes, format_.frameBytes(), error)) return failed(error);
    keep();
    return true;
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
