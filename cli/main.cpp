// lumaglide: runs the Lumaglide filter module on a video stream, driving it
// exactly as the host does: a zero-filled instance, the Config script call,
// format negotiation, startProc, runProc for every frame, endProc, deinit.
//
// Everything that can be checked is checked before anything is written: the
// files are told apart by identity, and OUTPUT and the stats file are opened
// only when the first frame is ready to be written, so that a run that fails
// before it leaves them as they were. After that, whatever stops the run, the
// complete frames so far are kept.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "cli/frame_ring.h"
#include "cli/frame_stats.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/video_io.h"
#include "hostside/host_side.h"

namespace lumaglide::cli {
namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

// The message on one line, whatever the paths and values it quotes hold.
int fail(const std::string& message, int code = kExitError) {
    std::fprintf(stderr, "lumaglide: %s\n", printable(message).c_str());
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
        const bool ok = !owned || !file || std::fclose(file) == 0;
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

// One file the run reads or writes, as the same-file check sees it.
struct Endpoint {
    std::string role;  // as the message names it
    std::string path;  // empty for standard input or output
    FileIdentity identity;
    bool written;
};

Endpoint endpoint(const char* role, const std::string& path, bool written) {
    if (path != "-") return {role, path, identityOf(path), written};
    std::FILE* standard = written ? stdout : stdin;
    return {std::string(role) + (written ? " (standard output)" : " (standard input)"), "", identityOf(standard),
            written};
}

// Refuses a run that would write a file it also reads or writes otherwise:
// INPUT, the loaded module, OUTPUT and the stats file, each named by its path
// or reached through standard input or output.
bool checkDistinctFiles(const Options& o, const std::string& modulePath, std::string& error) {
    if (o.output == "-" && o.statsPath == "-") {
        error = "OUTPUT and the --stats file are both standard output";
        return false;
    }
    std::vector<Endpoint> files = {endpoint("INPUT", o.input, false), endpoint("the module", modulePath, false),
                                   endpoint("OUTPUT", o.output, true)};
    if (!o.statsPath.empty()) files.push_back(endpoint("the --stats file", o.statsPath, true));
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j) {
            const Endpoint &a = files[i], &b = files[j];
            if (!(a.written || b.written) || !sameFile(a.identity, b.identity)) continue;
            const std::string& path = a.path.empty() ? b.path : a.path;
            error = a.role + " and " + b.role + " are the same file" + (path.empty() ? "" : ": " + path);
            return false;
        }
    return true;
}

// Frames a regular input file holds, judged from its size; -1 when unknown.
int64_t expectedFrames(std::FILE* in, const FrameReader& reader) {
    const int64_t size = regularFileSize(in);
    if (size < 0 || reader.frameBytes() == 0) return -1;
    const int64_t header = reader.streamHeader().empty() ? 0 : static_cast<int64_t>(reader.streamHeader().size()) + 1;
    const int64_t perFrame = static_cast<int64_t>(reader.frameBytes()) + (header ? 6 : 0);  // "FRAME\n"
    return (size - header) / perFrame;
}

// The frames ahead of the filter and behind it, made when the first frame
// comes: two slots each, so that one is read (or written) while the filter
// works on the other.
struct FrameRings {
    std::optional<FrameRing> sources, results;

    bool make(const FrameReader& reader, std::string& error) {
        try {
            for (std::optional<FrameRing>* ring : {&sources, &results})
                ring->emplace(2, reader.format(), reader.width(), reader.height(), maxHeaderLine,
                              FrameStatsWriter::rowBytes);
            return true;
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        error = outOfMemory(reader);
        return false;
    }
};

// What the run writes: OUTPUT and the stats file, opened together once there
// is something to write.
struct Outputs {
    const Options& options;
    Stream out, statsFile;
    FrameWriter writer;
    FrameStatsWriter stats;
    bool opened = false;

    Outputs(const Options& o, const FrameReader& reader) : options(o), writer(reader) {}

    bool wantsStats() const { return !options.statsPath.empty(); }

    bool open(std::string& error) {
        if (opened) return true;
        opened = true;
        if (wantsStats()) {
            if (!openStream(options.statsPath, false, statsFile, error)) return false;
            stats.begin(statsFile.file);
        }
        if (!openStream(options.output, false, out, error)) return false;
        writer.begin(out.file);
        return true;
    }

    bool close(std::string& error) {
        const bool written = (!writer.started() || writer.finish(error)) && stats.finish(error);
        const bool closed = out.close() && statsFile.close();
        if (written && !closed) error = "cannot write the output: " + std::string(std::strerror(errno));
        return written && closed;
    }
};

std::string procFailed(const char* proc, int result, const std::string& where) {
    return "the filter failed" + where + ": its " + proc + " returned " + std::to_string(result);
}

// What is checked before anything is opened: standard streams that are
// closed or terminals, and files named twice. 0 when the run may go on,
// else the exit status after the message.
int checkStreams(const Options& o, const std::string& modulePath) {
    if (o.input == "-" && !isOpen(stdin)) return fail("cannot read standard input: it is closed");
    if ((o.output == "-" || o.statsPath == "-") && !isOpen(stdout))
        return fail("cannot write standard output: it is closed");
    if (o.input == "-" && isTerminal(stdin))
        return fail("no input: standard input is a terminal (give INPUT or pipe a stream; see --help)", kExitUsage);
    if (o.output == "-" && isTerminal(stdout))
        return fail("standard output is a terminal: give OUTPUT or pipe the stream on", kExitUsage);
    std::string error;
    if (!checkDistinctFiles(o, modulePath, error)) return fail(error);
    return 0;
}

// Reads, filters and writes every frame. While the filter runs here on one
// frame after the other, as the host runs it, the next frames are read on one
// thread and the finished ones written on another; a stats row is written
// with its frame. The buffers are made at the first frame and the outputs
// opened when it is ready to be written. Stops at the first problem, with its
// message in `error`: a failed write, else the filter's failure, else a
// failed read, which is the order they would come in one after the other.
// Returns the frames written.
int64_t runFrames(FrameReader& reader, hostside::FilterInstanceHost& instance, Outputs& outputs,
                  Progress& progress, std::string& error) {
    if (reader.next(error) != ReadResult::Frame) return 0;
    FrameRings rings;
    if (!rings.make(reader, error)) return 0;
    FrameRing& sources = *rings.sources;
    FrameRing& results = *rings.results;

    std::string readError;
    std::thread readThread([&] {
        // The first frame's header line is read already.
        for (bool first = true; FrameSlot* slot = sources.beginPut(); first = false) {
            if ((!first && reader.next(readError) != ReadResult::Frame) ||
                reader.readFrame(slot->frame, readError) != ReadResult::Frame)
                break;
            slot->header = reader.frameHeader();
            sources.endPut();
        }
        sources.close();
    });

    std::string writeError;
    int64_t written = 0;
    std::thread writeThread([&] {
        while (FrameSlot* slot = results.beginTake()) {
            const bool ok = outputs.writer.write(slot->frame, writeError, &slot->header);
            if (ok && outputs.wantsStats()) outputs.stats.put(slot->statsRow);
            results.endTake();
            if (!ok) break;
            ++written;
        }
        results.close();
    });

    int64_t filtered = 0;
    while (FrameSlot* source = sources.beginTake()) {
        FrameSlot* result = results.beginPut();  // null once the writer has failed
        bool ok = result != nullptr;
        if (ok && outputs.wantsStats()) outputs.stats.before(instance, source->frame);
        if (ok) {
            if (const int code = instance.run(source->frame, result->frame)) {
                error = procFailed("runProc", code, " on frame " + std::to_string(filtered + 1));
                ok = false;
            }
        }
        if (ok) result->header = source->header;
        sources.endTake();
        ok = ok && (filtered > 0 || outputs.open(error));
        ok = ok && (!outputs.wantsStats() || outputs.stats.after(instance, filtered + 1, result->statsRow, error));
        if (!ok) break;
        results.endPut();
        progress.frameDone(++filtered);
    }
    sources.close();
    results.close();
    readThread.join();
    writeThread.join();
    if (!writeError.empty())
        error = writeError;
    else if (error.empty())
        error = readError;
    return written;
}

int run(const Options& o) {
    for (const std::string& w : o.warnings) std::fprintf(stderr, "lumaglide: warning: %s\n", printable(w).c_str());
    const std::string modulePath = o.modulePath.empty() ? hostside::defaultModulePath() : o.modulePath;
    if (!o.printConfig)
        if (const int code = checkStreams(o, modulePath)) return code;

    std::string error;
    std::unique_ptr<hostside::FilterModule> module = hostside::FilterModule::load(modulePath, error);
    if (!module) return fail(error);
    hostside::FilterInstanceHost instance(*module);
    if (o.config && !instance.callScript("Config", *o.config))
        return fail("the module has no Config script function");

    if (o.printConfig) {
        if (const int result = instance.start()) return fail(procFailed("startProc", result, " to start"));
        std::printf("%s\n", instance.settingsLine().c_str());
        instance.end();
        return 0;
    }
    if (!o.statsPath.empty() && !FrameStatsWriter::fits(*module, error)) return fail(error);

    Stream in;
    if (!openStream(o.input, true, in, error)) return fail(error);
    FrameReader reader;
    if (o.rawXrgb)
        FrameReader::openRawXrgb(in.file, o.rawWidth, o.rawHeight, reader);
    else if (!FrameReader::openY4m(in.file, reader, error))
        return fail(error);

    const int32_t flags = instance.negotiate(reader.format(), reader.width(), reader.height());
    if (flags < 0 || instance.destinationFormat() != reader.format())
        return fail("the module refused the " + std::string(o.rawXrgb ? "XRGB" : "4:2:0") + " format");

    const bool showProgress = o.progress == Options::Progress::On ||
                              (o.progress == Options::Progress::Auto && isTerminal(stderr));
    Progress progress(showProgress, expectedFrames(in.file, reader));

    if (const int result = instance.start()) return fail(procFailed("startProc", result, " to start"));
    Outputs outputs(o, reader);
    const int64_t frames = runFrames(reader, instance, outputs, progress, error);
    const int endResult = instance.end();
    progress.finish(frames);
    if (error.empty() && endResult != 0) error = procFailed("endProc", endResult, " to end");

    // A stream without frames is written only when nothing went wrong.
    if (error.empty()) outputs.open(error);
    std::string closeError;
    const bool finished = outputs.close(closeError);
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
        std::printf("lumaglide %s\nkernels: %s\ncpu: %s\n", LUMAGLIDE_VERSION, kernels.description.c_str(),
                    kernels.cpu.c_str());
        return 0;
    }
    if (kernels.refused) std::fprintf(stderr, "lumaglide: warning: kernels: %s\n", kernels.description.c_str());
    return run(options);
}
