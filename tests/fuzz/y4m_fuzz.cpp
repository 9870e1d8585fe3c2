// Fuzz target: the stream reader and writer. Whatever the bytes, reading
// ends at the end of the input or with a one-line message, and writing the
// frames read gives back the input exactly up to the end of its last whole
// frame (a Y4M stream's header and frame lines are repeated as read).
//
// The first byte picks the stream: even for YUV4MPEG2, odd for raw XRGB
// frames of up to 8 x 16 pixels. The rest is the stream, read from memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "cli/video_io.h"
#include "platform/files.h"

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
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const uint8_t* stream = data + 1;
    const size_t streamSize = size - 1;
    cli::InputStream in(stream, streamSize);

    cli::FrameReader reader;
    std::string error;
    const bool raw = mode & 1;
    if (raw) {
        cli::FrameReader::openRawXrgb(in, ((mode >> 1) & 7) + 1, (mode >> 4) + 1, reader);
    } else if (!cli::FrameReader::openY4m(in, reader, error)) {
        check(oneLine(error), "a refused header without a one-line message");
        return 0;
    }
    if (reader.frameBytes() > kMaxFrameBytes) return 0;

    // A regular file, as OUTPUT mostly is (the writer keeps track of its complete frames there).
    static const struct Scratch {
        std::string path;
        Scratch() {
            char name[] = "/tmp/y4m_fuzz_XXXXXX";
            const int fd = mkstemp(name);
            check(fd >= 0, "mkstemp");
            close(fd);
            path = name;
        }
        ~Scratch() { unlink(path.c_str()); }
    } scratch;
    const std::string& path = scratch.path;
    platform::File out = platform::File::openForWriting(path);
    check(out.isOpen() && out.cutTo(0), "opening the output");
    cli::FrameWriter writer(reader);
    writer.begin(out);

    // Where the input's last whole frame ends: after the header, 0 for raw frames.
    size_t wholeEnd = raw ? 0 : reader.streamHeader().size() + 1;
    hostside::HostFrame frame(reader.format(), reader.layout(), reader.width(), reader.height());
    cli::ReadResult result;
    while ((result = reader.read(frame, error)) == cli::ReadResult::Frame) {
        check(writer.write(frame, error), "a write failed");
        wholeEnd += reader.frameBytes() + (raw ? 0 : reader.frameHeader().size() + 1);
    }
    check(result == cli::ReadResult::End || oneLine(error), "a read error without a one-line message");
    check(writer.finish(error), "finishing the write failed");
    out.close();

    const std::string written = [&] {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::string s(streamSize + 1, '\0');
        s.resize(std::fread(s.data(), 1, s.size(), f));
        std::fclose(f);
        return s;
    }();
    check(written.size() == wholeEnd, "the output is not as long as the whole frames read");
    check(std::memcmp(written.data(), stream, written.size()) == 0, "the output differs from the input");
    return 0;
}
