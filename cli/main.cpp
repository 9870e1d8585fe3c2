// lumaglide: runs the Lumaglide filter module on a video stream, driving it
// exactly as the host does: a zero-filled instance, the Config script call,
// format negotiation, startProc, runProc for every frame, endProc, deinit.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/console.h"
#include "cli/frame_stats.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/video_io.h"
#include "hostside/host_side.h"

namespace lumaglide::cli {
namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

int fail(const std::string& message, int code = kExitError) {
    std::fprintf(stderr, "lumaglide: %s\n", message.c_str());
    return code;
}

// A stream that is closed on exit unless it is standard input or output.
struct Stream {
    std::FILE* file = nullptr;
    bool owned = false;
    ~Stream() {
        if (owned && file) std::fclose(file);
    }
    bool close() {
        const bool ok = !owned || std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }
};

bool openStream(const std::string& path, bool input, Stream& s, std::string& error) {
    if (path == "-") {
        s.file = input ? stdin : stdout;
        setBinaryMode(s.file);
        return true;
    }
    s.file = openFile(path, input ? "rb" : "wb");
    s.owned = true;
    if (!s.file) error = std::string("cannot ") + (input ? "read " : "write ") + path + ": " + std::strerror(errno);
    return s.file != nullptr;
}

// Frames a regular input file holds, judged from its size; -1 when unknown.
int64_t expectedFrames(std::FILE* in, const FrameReader& reader) {
    const int64_t size = regularFileSize(in);
    if (size < 0 || reader.frameBytes() == 0) return -1;
    const int64_t header = reader.streamHeader().empty() ? 0 : static_cast<int64_t>(reader.streamHeader().size()) + 1;
    const int64_t perFrame = static_cast<int64_t>(reader.frameBytes()) + (header ? 6 : 0);  // "FRAME\n"
    return (size - header) / perFrame;
}

int run(const Options& o) {
    std::string error;
    const std::string modulePath = o.modulePath.empty() ? hostside::defaultModulePath() : o.modulePath;
    std::unique_ptr<hostside::FilterModule> module = hostside::FilterModule::load(modulePath, error);
    if (!module) return fail(error);

    hostside::FilterInstanceHost instance(*module);
    if (o.config && !instance.callScript("Config", *o.config))
        return fail("the module has no Config script function");

    if (o.printConfig) {
        instance.start();
        std::printf("%s\n", instance.settingsLine().c_str());
        instance.end();
        return 0;
    }

    if (o.input != "-" && o.output != "-" && sameFile(o.input, o.output))
        return fail("INPUT and OUTPUT are the same file: " + o.input);
    if (o.input == "-" && isTerminal(stdin))
        return fail("no input: standard input is a terminal (give INPUT or pipe a stream; see --help)", kExitUsage);
    if (o.output == "-" && isTerminal(stdout))
        return fail("standard output is a terminal: give OUTPUT or pipe the stream on", kExitUsage);
    Stream in, out;
    if (!openStream(o.input, true, in, error)) return fail(error);
    FrameReader reader;
    if (o.rawXrgb)
        FrameReader::openRawXrgb(in.file, o.rawWidth, o.rawHeight, reader);
    else if (!FrameReader::openY4m(in.file, reader, error))
        return fail(error);

    const int32_t flags = instance.negotiate(reader.format(), reader.width(), reader.height());
    if (flags < 0 || instance.destinationFormat() != reader.format())
        return fail("the module refused the " + std::string(o.rawXrgb ? "XRGB" : "4:2:0") + " format");

    FrameStatsWriter stats;
    if (!o.statsPath.empty() && !stats.open(o.statsPath, *module, error)) return fail(error);
    if (!openStream(o.output, false, out, error)) return fail(error);
    FrameWriter writer(out.file, reader);

    const bool showProgress = o.progress == Options::Progress::On ||
                              (o.progress == Options::Progress::Auto && isTerminal(stderr));
    Progress progress(showProgress, expectedFrames(in.file, reader));

    hostside::HostFrame source(reader.format(), reader.width(), reader.height());
    hostside::HostFrame destination(reader.format(), reader.width(), reader.height());
    instance.start();
    int64_t frames = 0;
    while (reader.read(source, error) == ReadResult::Frame) {
        if (stats.isOpen()) stats.before(instance, source);
        instance.run(source, destination);
        ++frames;
        if (stats.isOpen() && !stats.after(instance, frames, error)) break;
        if (!writer.write(destination, error)) break;
        progress.frameDone(frames);
    }
    instance.end();
    progress.finish(frames);

    // Whatever stopped the loop, the complete frames so far are kept.
    std::string closeError;
    const bool finished = writer.finish(closeError) && stats.close(closeError) && out.close();
    if (!error.empty()) return fail(error);
    if (!finished) return fail(closeError.empty() ? "cannot write the output" : closeError);
    return 0;
}

}  // namespace
}  // namespace lumaglide::cli

int main(int argc, char** argv) {
    using namespace lumaglide::cli;
    const KernelChoice kernels = selectStatsKernels();
    Options options;
    std::string error;
    if (!parseArguments(programArguments(argc, argv), options, error))
        return fail(error, kExitUsage);
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("lumaglide %s\nkernels: %s\n", LUMAGLIDE_VERSION, kernels.description.c_str());
        return 0;
    }
    if (kernels.refused) std::fprintf(stderr, "lumaglide: warning: kernels: %s\n", kernels.description.c_str());
    return run(options);
}
