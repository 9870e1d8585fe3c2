// Fuzz target: the stream reader and writer. Whatever the bytes, reading
// ends at the end of the input or with a one-line message, and writing the
// frames read gives back the input exactly up to the end of its last whole
// frame (a Y4M stream's header and frame lines are repeated as read).
//
// The first byte picks the stream: even for YUV4MPEG2, odd for raw XRGB
// frames of up to 8 x 16 pixels. The rest is the stream.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/video_io.h"

using namespace lumaglide;

namespace {

// Frames larger than this are skipped: the harness looks for faults in the
// parsing, not in allocating giant buffers.
constexpr size_t kMaxFrameBytes = size_t{1} << 20;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "y4m_fuzz: %s\n", what);
        std::abort();
    }
}

bool oneLine(const std::string& message) {
    return !message.empty() && message.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;  // fmemopen wants at least one byte
    const uint8_t mode = data[0];
    const uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;
    std::FILE* in = fmemopen(const_cast<uint8_t*>(stream), streamSize, "rb");
    check(in != nullptr, "fmemopen");

    cli::FrameReader reader;
    std::string error;
    const bool raw = mode & 1;
    if (raw) {
        cli::FrameReader::openRawXrgb(in, ((mode >> 1) & 7) + 1, (mode >> 4) + 1, reader);
    } else if (!cli::FrameReader::openY4m(in, reader, error)) {
        check(oneLine(error), "a refused header without a one-line message");
        std::fclose(in);
        return 0;
    }
    if (reader.frameBytes() > kMaxFrameBytes) {
        std::fclose(in);
        return 0;
    }

    // A regular file, as OUTPUT mostly is (the writer keeps track of its complete frames there).
    std::FILE* out = std::tmpfile();
    check(out != nullptr, "tmpfile");
    cli::FrameWriter writer(reader);
    writer.begin(out);

    long wholeEnd = std::ftell(in);  // after the header; 0 for raw frames
    hostside::HostFrame frame(reader.format(), reader.width(), reader.height());
    cli::ReadResult result;
    while ((result = reader.read(frame, error)) == cli::ReadResult::Frame) {
        check(writer.write(frame, error), "a write failed");
        wholeEnd = std::ftell(in);
    }
    check(result == cli::ReadResult::End || oneLine(error), "a read error without a one-line message");
    check(writer.finish(error), "finishing the write failed");
    std::fclose(in);

    std::string written(streamSize + 1, '\0');
    std::rewind(out);
    written.resize(std::fread(written.data(), 1, written.size(), out));
    std::fclose(out);
    check(written.size() == static_cast<size_t>(wholeEnd), "the output is not as long as the whole frames read");
    check(std::memcmp(written.data(), stream, written.size()) == 0, "the output differs from the input");
    return 0;
}
