// YUV4MPEG2 and raw XRGB streams.
//
// A Y4M stream is one header line ("YUV4MPEG2 W.. H.. [F..] [I..] [A..]
// [C..] [X..]") and then, per frame, a line starting with "FRAME" followed by
// the Y, U and V planes, each top-down, chroma rounded up for odd sizes:
// a byte a sample, or at more than 8 bits a 16-bit little-endian word.
// Lines end in a line feed alone.
#include "cli/video_io.h"

#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace lumaglide::cli {
namespace {

using platform::printable;

constexpr int32_t kMaxDimension = 1 << 16;
// Also the size from which InputStream::read() bypasses the buffer.
constexpr size_t kInputBuffer = size_t{1} << 16;

// What to tell a user whose input is not what the filter takes.
const char* const kDecodeHint = "decode it with ffmpeg -f yuv4mpegpipe -pix_fmt yuv420p";
const char* const kColourFormats = "the filter takes 4:2:0, 4:2:2 and 4:4:4 at 8 to 16 bits";

enum class LineResult {
    Line,     // a whole line, without its line feed
    End,      // the input ended before any byte
    Cut,      // the input ended inside the line
    TooLong,  // no line feed within maxHeaderLine bytes
    Failed,   // a read error, or the input stopped: the stream's state says which
};

// Takes the input byte by byte and drops the line feed. On TooLong and Cut, `line` still holds
// what was read, so that the caller can look at how it starts.
LineResult readLine(InputStream& in, std::string& line) {
    line.clear();
    for (int c; (c = in.get()) >= 0;) {
        if (c == '\n') return LineResult::Line;
        // The line feed is tested first, so a line of exactly maxHeaderLine bytes still passes.
        if (line.size() >= maxHeaderLine) return LineResult::TooLong;
        line.push_back(static_cast<char>(c));
    }
    // get() gives the same -1 for an end, an error and a stop; the stream's state tells them
    // apart.
    if (in.state() != InputStream::State::End) return LineResult::Failed;
    return line.empty() ? LineResult::End : LineResult::Cut;
}

std::string readError(const InputStream& in) { return "cannot read the input: " + in.error(); }

bool parseDimension(const std::string& text, int32_t& value) {
    // Six digits are enough for 65536 and keep the sum far from overflow.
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
    // At most ten digits and nothing else, so stoll cannot throw: 9999999999 fits in 64 bits and
    // is refused by the range check after it.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoll(text);
    return value <= INT32_MAX;
}

bool isPrintable(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) return false;
    return true;
}

bool endsInCarriageReturn(const std::string& line) { return !line.empty() && line.back() == '\r'; }

// What the header's tags set.
struct Header {
    int32_t width = 0, height = 0;
    ColourRange range = ColourRange::Unknown;
    const PixelFormatInfo* format = planarFormat(Subsampling::Yuv420, 8);  // a stream without C is 4:2:0
    std::string refusedFormat;  // what a C tag the filter does not take names
};

// The colour formats of a C tag: 4:2:0 (as 420jpeg, 420mpeg2, 420paldv or
// 420), 4:2:2 and 4:4:4, at 8 bits or, with "p" and the depth, at 9 to 16
// ("420p10", "422p12", "444p16"), as ffmpeg writes them.
bool parseColourFormat(const std::string& v, Header& h) {
    // The three names differ in where chroma is sited, which is not kept here; the writer repeats
    // the header line as it was read, so the tag itself is not lost.
    for (const char* chroma8 : {"420jpeg", "420mpeg2", "420paldv"})
        if (v == chroma8) {
            h.format = planarFormat(Subsampling::Yuv420, 8);
            return true;
        }
    const std::string names[] = {"420", "422", "444"};
    // The index is cast to Subsampling, so the names must stand in the order of its values.
    for (int s = 0; s < 3; ++s) {
        if (v.compare(0, 3, names[s]) != 0) continue;
        const Subsampling sub = static_cast<Subsampling>(s);
        if (v.size() == 3) {
            h.format = planarFormat(sub, 8);
            return true;
        }
        const std::string depth = v.substr(3);
        // The rest after the three digits must be "p" and one or two digits: "420p10" leaves
        // "p10", read as depth 10.
        if (depth.size() >= 2 && depth.size() <= 3 && depth[0] == 'p' &&
            depth.find_first_not_of("0123456789", 1) == std::string::npos) {
            h.format = planarFormat(sub, std::atoi(depth.c_str() + 1));
            // An unknown depth gives a null format, and "420p8" is refused as well, 8 bits being
            // written without "p". The format set is then of no use, but the false result makes
            // openY4m() give up before reading it.
            if (h.format && h.format->depth > 8) return true;
        }
    }
    // Formats that the filter does not take, by name.
    if (v.rfind("mono", 0) == 0) {
        // "mono12" is named "12-bit monochrome"; plain "mono", or one with other text behind it,
        // just "monochrome".
        const bool depth = v.size() > 4 && v.find_first_not_of("0123456789", 4) == std::string::npos;
        h.refusedFormat = depth ? v.substr(4) + "-bit monochrome" : "monochrome";
    } else if (v == "411")
        h.refusedFormat = "4:1:1";
    else if (v == "444alpha")
        h.refusedFormat = "4:4:4 with alpha";
    return false;
}

// One tag of the stream header: its letter, what its value must be (for the
// message) and the check of the value, which may set the header's fields.
struct TagRule {
    char letter;
    const char* what;
    bool (*check)(const std::string& value, Header& header);
};

// A frame rate or a pixel aspect, "n:d": both positive, or 0:0 for unknown.
bool isRatio(const std::string& text, Header&) {
    // 30000:1001 and 0:0 pass, 25:0 does not. The numbers are only checked, not stored.
    const size_t colon = text.find(':');
    int64_t n = 0, d = 0;
    if (colon == std::string::npos || !parseCount(text.substr(0, colon), n) || !parseCount(text.substr(colon + 1), d))
        return false;
    return (n == 0) == (d == 0);
}

// openY4m() looks a tag up here by its letter and, when the check fails, puts `what` into the
// message. A new tag needs only a row.
constexpr TagRule tagRules[] = {
    {'W', "width (1 to 65536)", [](const std::string& v, Header& h) { return parseDimension(v, h.width); }},
    {'H', "height (1 to 65536)", [](const std::string& v, Header& h) { return parseDimension(v, h.height); }},
    {'F', "frame rate (Fn:d, or F0:0 for unknown)", isRatio},
    {'A', "pixel aspect (An:d, or A0:0 for unknown)", isRatio},
    {'I', "interlacing (Ip, It, Ib, Im or I?)",
     [](const std::string& v, Header&) { return v == "p" || v == "t" || v == "b" || v == "m" || v == "?"; }},
    {'C', "colour format", parseColourFormat},
    {'X', "extension tag (X followed by printable text)",
     [](const std::string& v, Header& h) {
         // Other extensions are accepted without setting a field, as long as they are printable
         // and not empty.
         if (v == "COLORRANGE=LIMITED") h.range = ColourRange::Limited;
         if (v == "COLORRANGE=FULL") h.range = ColourRange::Full;
         return !v.empty() && isPrintable(v);
     }},
};

}  // namespace

InputStream::InputStream(platform::File& file, platform::Waker* waker)
    : file_(&file), waker_(waker), buffer_(new uint8_t[kInputBuffer]), data_(buffer_.get()) {}

// Reads the caller's bytes in place, without a copy, so they must outlive the stream. With no file
// to refill from, the stream ends after `size` bytes.
InputStream::InputStream(const uint8_t* data, size_t size) : data_(data), end_(size) {}

const std::string& InputStream::error() const {
    // The result is a reference, so the empty message for a stream without a file has to outlive
    // the call.
    static const std::string none;
    return file_ ? file_->error() : none;
}

// Overwrites the buffer from its start, so it may be called only when all of it has been consumed.
// A state other than Good is final: no read is tried after it.
bool InputStream::fill() {
    if (state_ != State::Good) return false;
    if (!file_) {
        state_ = State::End;
        return false;
    }
    size_t got = 0;
    switch (file_->read(buffer_.get(), kInputBuffer, got, waker_)) {
        case platform::File::Io::Done:
            at_ = 0;
            end_ = got;
            return true;
        case platform::File::Io::End:
            state_ = State::End;
            break;
        case platform::File::Io::Stopped:
            state_ = State::Stopped;
            break;
        case platform::File::Io::Failed:
            state_ = State::Failed;
            break;
    }
    return false;
}

// Returns the byte as 0 to 255, so that 0xff is not taken for the -1 of an end or a failure.
int InputStream::get() {
    if (at_ == end_ && !fill()) return -1;
    return data_[at_++];
}

// Valid only straight after a get() that returned a byte: that byte is then still in the buffer,
// just before at_.
void InputStream::unget() { --at_; }

// Looks ahead without consuming: at_ may move within the buffer, but the next get() still returns
// the same byte. The prefix must not be longer than the buffer.
bool InputStream::startsWith(const std::string& prefix) {
    while (file_ && state_ == State::Good && end_ - at_ < prefix.size()) {
        // Slides the unread bytes to the front, which makes room to read more behind them.
        std::memmove(buffer_.get(), buffer_.get() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
        size_t got = 0;
        const platform::File::Io io = file_->read(buffer_.get() + end_, kInputBuffer - end_, got, waker_);
        if (io != platform::File::Io::Done) state_ = io == platform::File::Io::End       ? State::End
                                                     : io == platform::File::Io::Stopped ? State::Stopped
                                                                                         : State::Failed;
        end_ += got;
    }
    // The input may have ended short of the prefix, so the length is checked before the bytes are
    // compared.
    return end_ - at_ >= prefix.size() && std::memcmp(data_ + at_, prefix.data(), prefix.size()) == 0;
}

// Returns less than `size` only when the input ended, failed or was stopped; state() then says
// which.
size_t InputStream::read(uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        // Buffered bytes come first in the stream, so the file is read again only once they are
        // used up.
        if (at_ == end_) {
            // Large reads go straight into the frame.
            if (file_ && state_ == State::Good && size - done >= kInputBuffer) {
                size_t got = 0;
                const platform::File::Io io = file_->read(data + done, size - done, got, waker_);
                // One read may bring only part of what was asked for, so the loop goes on until
                // the frame is full.
                if (io == platform::File::Io::Done) {
                    done += got;
                    continue;
                }
                state_ = io == platform::File::Io::End       ? State::End
                         : io == platform::File::Io::Stopped ? State::Stopped
                                                             : State::Failed;
                break;
            }
            if (!fill()) break;
        }
        const size_t n = std::min(size - done, end_ - at_);
        std::memcpy(data + done, data_ + at_, n);
        at_ += n;
        done += n;
    }
    return done;
}

// The stream holds the rows of each plane one after another without padding, so `data` moves on by
// rowBytes() while frame.row() finds the row in the frame's own layout.
void unpackFrame(const uint8_t* data, hostside::HostFrame& frame) {
    for (int p = 0; p < frame.planes(); ++p)
        for (int32_t y = 0; y < frame.rows(p); ++y, data += frame.rowBytes(p))
            std::memcpy(frame.row(p, y), data, static_cast<size_t>(frame.rowBytes(p)));
}

// The reverse of unpackFrame(): `data` must have room for the packed size of the frame.
void packFrame(const hostside::HostFrame& frame, uint8_t* data) {
    for (int p = 0; p < frame.planes(); ++p)
        for (int32_t y = 0; y < frame.rows(p); ++y, data += frame.rowBytes(p))
            std::memcpy(data, frame.row(p, y), static_cast<size_t>(frame.rowBytes(p)));
}

std::string outOfMemory(const FrameReader& format) {
    return "not enough memory for frames of " + std::to_string(format.width()) + "x" +
           std::to_string(format.height()) + " (" + std::to_string(format.frameBytes()) + " bytes each)";
}

bool FrameReader::openY4m(InputStream& in, FrameReader& r, std::string& error) {
    // Starts from a fresh reader, so nothing of an earlier stream is left in it.
    r = FrameReader();
    r.in_ = &in;
    r.y4m_ = true;
    const std::string malformed = "malformed YUV4MPEG2 header: ";
    const LineResult line = readLine(in, r.streamHeader_);
    if (line == LineResult::Failed) {
        // After a stop request the message stays as it was, since a stop is not an error to
        // report.
        if (in.state() == InputStream::State::Failed) error = readError(in);
        return false;
    }
    if (line == LineResult::End) {
        error = "the input is empty: no YUV4MPEG2 header";
        return false;
    }
    // Tested before the too long and cut cases, so that a file of another kind gets the hint on
    // decoding instead of a complaint about its header line.
    if (r.streamHeader_.rfind("YUV4MPEG2 ", 0) != 0) {
        error = std::string("the input is not a YUV4MPEG2 stream: ") + kDecodeHint +
                " (or give --raw-xrgb WxH for raw XRGB frames)";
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
    Header header;
    // The tags start after the ten bytes of "YUV4MPEG2 ". Two spaces in a row give an empty token,
    // which is skipped, and a tag given twice takes its last value.
    for (size_t at = 10; at < r.streamHeader_.size();) {
        size_t end = r.streamHeader_.find(' ', at);
        if (end == std::string::npos) end = r.streamHeader_.size();
        const std::string token = r.streamHeader_.substr(at, end - at);
        at = end + 1;
        if (token.empty()) continue;
        const std::string value = token.substr(1);
        const TagRule* rule = nullptr;
        for (const TagRule& t : tagRules)
            if (t.letter == token[0]) rule = &t;
        if (!rule) {
            error = malformed + "unknown tag \"" + printable(token) + "\"";
            return false;
        }
        if (rule->check(value, header)) continue;
        if (rule->letter == 'C')
            error = "unsupported colour format C" + printable(value) +
                    (header.refusedFormat.empty() ? "" : " (" + header.refusedFormat + ")") + ": " + kColourFormats +
                    "; " + kDecodeHint;
        else
            error = malformed + "bad " + rule->what + ": \"" + printable(token) + "\"";
        return false;
    }
    // Zero means that the tag was absent, as parseDimension() refuses a zero.
    if (!header.width || !header.height) {
        error = malformed + "width and height (W and H) are required";
        return false;
    }
    r.width_ = header.width;
    r.height_ = header.height;
    r.colourRange_ = header.range;
    // Needs width_ and height_ set first, because it computes the frame size from them.
    r.setFormat(*header.format);
    return true;
}

// Leaves the stream header empty, and by that FrameWriter knows to write bare frames without
// header lines.
void FrameReader::openRawXrgb(InputStream& in, int32_t width, int32_t height, FrameReader& r) {
    r = FrameReader();
    r.in_ = &in;
    r.width_ = width;
    r.height_ = height;
    r.setFormat(pixelFormats.formats[0]);
}

// Keeps a pointer to `format`, which therefore has to outlive the reader.
void FrameReader::setFormat(const PixelFormatInfo& format) {
    format_ = format.code;
    pixelFormat_ = &format;
    layout_ = {format.planes, format.bytesPerPixel, format.bytesPerSample, format.chromaShiftX, format.chromaShiftY};
    // At 8-bit 4:2:0 a 5x3 frame has 15 bytes of Y and two chroma planes of 3x2, 27 bytes in all;
    // at 10 bits it has 54.
    frameBytes_ = hostside::HostFrame::packedBytes(layout_, width_, height_);
}

bool FrameReader::takenByModule() const {
    return format_ == kPixFormat_XRGB8888 || format_ == kPixFormat_YUV420_Planar;
}

// For a read that came up short for another reason than the end of the input: a stop request gets
// its own result and no message.
ReadResult FrameReader::stopped(std::string& error) {
    if (in_->state() == InputStream::State::Stopped) return ReadResult::Stopped;
    error = readError(*in_);
    return ReadResult::Error;
}

// Goes as far as the frame's first byte and no further, so that a caller learns whether a frame
// follows before it makes room for one. The number in the messages counts from 1.
ReadResult FrameReader::next(std::string& error) {
    const std::string which = "frame " + std::to_string(framesRead_ + 1);
    if (y4m_) {
        const LineResult line = readLine(*in_, frameHeader_);
        if (line == LineResult::Failed) return stopped(error);
        // An end before any byte of a header line is the normal end of the stream.
        if (line == LineResult::End) return ReadResult::End;
        // The cut case comes last: "FRAM" at the end of the input is no FRAME line, while "FRAME"
        // without its line feed ends inside it. "FRAME Ip" passes and "FRAMES" does not.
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
            // Frames shorter than expected make the reader take the start of the next one along
            // with the first, so the mismatch shows up only at a later header, once framesRead_ is
            // above zero.
            error = "malformed frame header before " + which + " (" + why + ")";
            // ffmpeg 5.1 writes such chroma rows in bytes, half a sample short.
            if (pixelFormat_->depth > 8 && pixelFormat_->chromaShiftX && width_ % 2 == 1 && framesRead_ > 0)
                error += "; the frames are " + std::string(pixelFormat_->name) +
                         " of an odd width, whose chroma rows some writers cut half a sample short: give the video "
                         "an even width";
            return ReadResult::Error;
        }
    }
    // The frame's first byte, before any buffer is made for it.
    if (in_->get() < 0) {
        if (in_->state() != InputStream::State::End) return stopped(error);
        // A FRAME line promises a frame, so an end here cuts it off. Raw frames have no such line,
        // and an end between two of them is the normal one.
        if (y4m_) {
            error = "truncated " + which + ": 0 of " + std::to_string(frameBytes_) + " bytes";
            return ReadResult::Error;
        }
        if (framesRead_ > 0) return ReadResult::End;
        error = "the input is empty: no raw XRGB frame";
        return ReadResult::Error;
    }
    // Put back, so that readFrame() finds the frame whole.
    in_->unget();
    return ReadResult::Frame;
}

// To be called after next() returned Frame. The frame must have the reader's layout and size,
// since frameBytes_ bytes are stored in it.
ReadResult FrameReader::readFrame(hostside::HostFrame& frame, std::string& error) {
    // A packed frame takes the stream's bytes as they come; any other is
    // scattered from the reader's buffer.
    uint8_t* into = frame.packed();
    if (!into) {
        // Made for the first frame that needs it and used again for the later ones.
        if (!buffer_) buffer_.reset(new uint8_t[frameBytes_]);
        into = buffer_.get();
    }
    const size_t got = in_->read(into, frameBytes_);
    // An end inside a frame is an error in both kinds of stream.
    if (got != frameBytes_) {
        if (in_->state() != InputStream::State::End) return stopped(error);
        error = "truncated frame " + std::to_string(framesRead_ + 1) + ": " + std::to_string(got) + " of " +
                std::to_string(frameBytes_) + " bytes" +
                (y4m_ ? "" : " (the input size is not a whole number of " + std::to_string(width_) + "x" +
                                 std::to_string(height_) + " XRGB frames)");
        return ReadResult::Error;
    }
    if (!frame.packed()) unpackFrame(buffer_.get(), frame);
    // Only whole frames count, so a truncated one is reported under its own number.
    ++framesRead_;
    return ReadResult::Frame;
}

ReadResult FrameReader::read(hostside::HostFrame& frame, std::string& error) {
    const ReadResult r = next(error);
    return r == ReadResult::Frame ? readFrame(frame, error) : r;
}

// A negative offset turns keep() and cutBack() off for this file, while put() works as before. The
// file is not owned and must outlive the writing.
void KeptOutput::begin(platform::File& file) {
    file_ = &file;
    start_ = kept_ = file.writeOffset();
}

// A failed write may leave part of the data in the file; removing it is left to cutBack().
bool KeptOutput::put(const void* data, size_t size, std::string& error) {
    if (file_->write(data, size)) return true;
    error = std::string("cannot write ") + name_ + ": " + file_->error();
    return false;
}

void KeptOutput::keep() {
    if (kept_ >= 0) kept_ = file_->writeOffset();
}

// Adds to `error` instead of replacing it, so the cause of the failure stays in front.
void KeptOutput::cutBack(std::string& error) {
    if (kept_ < 0) return;
    // With a 40-byte header and frames of 30 bytes, a failure in the second frame cuts back to 70.
    // Nothing before start_ is cut.
    if (!file_->cutTo(kept_ > start_ ? kept_ : start_))
        error += "; cannot cut it back to its last complete frame: " + file_->error();
}

bool FrameWriter::writeStreamHeader(std::string& error) {
    if (headerWritten_ || format_.streamHeader().empty()) return true;
    // Set before the write, so that a header that failed is not written a second time by finish().
    headerWritten_ = true;
    const std::string line = format_.streamHeader() + "\n";
    if (!out_.put(line.data(), line.size(), error)) {
        out_.cutBack(error);
        return false;
    }
    // Kept on its own, so that a failure in the first frame leaves the header standing.
    out_.keep();
    return true;
}

// With `keep` false a frame written whole stays open to being cut back, and the caller has to call
// keep() once what belongs to it is out. A failure is cut back here in either case.
bool FrameWriter::write(const hostside::HostFrame& frame, std::string& error, const std::string* frameHeader,
                        bool keep) {
    if (!writeStreamHeader(error)) return false;
    // A packed frame is written as it is; any other is gathered into the writer's buffer.
    const uint8_t* bytes = frame.packed();
    if (!bytes) {
        // One buffer serves all frames, as the format and so the size do not change during a
        // stream.
        if (!buffer_) buffer_.reset(new uint8_t[format_.frameBytes()]);
        packFrame(frame, buffer_.get());
        bytes = buffer_.get();
    }
    bool ok = true;
    if (!format_.streamHeader().empty()) {
        // The header line goes out in one write, so that its reader wakes once for it.
        line_.assign(frameHeader ? *frameHeader : format_.frameHeader()).push_back('\n');
        ok = out_.put(line_.data(), line_.size(), error);
    }
    // Skipped when the header line failed, so that no frame follows a broken line.
    ok = ok && out_.put(bytes, format_.frameBytes(), error);
    if (!ok)
        out_.cutBack(error);
    else if (keep)
        out_.keep();
    return ok;
}

// Does nothing if a frame has already brought the header out, or if the stream is raw.
bool FrameWriter::finish(std::string& error) { return writeStreamHeader(error); }

}  // namespace lumaglide::cli
