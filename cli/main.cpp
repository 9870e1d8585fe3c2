// lumaglide: runs the Lumaglide filter module on a video stream, driving it
// exactly as the host does: a zero-filled instance, the Config script call,
// format negotiation, startProc, runProc for every frame, endProc, deinit.
//
// Nothing is written that the run also reads or writes otherwise: the files
// are told apart by identity, on the descriptors the run holds. OUTPUT and
// the stats file are opened when the first frame is ready to be written,
// without cutting them, and cut only once both are open and checked, so
// that a run that fails before leaves them as they were. After that,
// whatever stops the run (a failure, a closed pipe, Ctrl-C), the complete
// frames so far are kept with their stats rows, and no partial one.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/frame_ring.h"
#include "cli/frame_stats.h"
#include "cli/media.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/video_io.h"
#include "engine/kernels/report.h"
#include "engine/lifecycle.h"
#include "engine/settings.h"
#include "hostside/host_side.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/text.h"

namespace lumaglide::cli {
namespace {

using platform::File;
using platform::printable;

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

int fail(const std::string& message, int code = kExitError) {
    // The message on one line, whatever the paths and values it quotes hold.
    std::fprintf(stderr, "lumaglide: %s\n", printable(message).c_str());
    return code;
}

// The first failure of a run in frame order: the one reported, whichever
// thread found it first.
class FirstFailure {
public:
    static constexpr int64_t kAfterAllFrames = INT64_MAX;

    void report(int64_t frame, const std::string& message, int code = kExitError) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reported_ && frame >= frame_) return;
        reported_ = true;
        frame_ = frame;
        message_ = message;
        code_ = code;
    }
    bool any() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reported_;
    }
    // The exit status after the message, 0 when nothing failed.
    int exit() {
        std::lock_guard<std::mutex> lock(mutex_);
        return reported_ ? fail(message_, code_) : 0;
    }

private:
    std::mutex mutex_;
    bool reported_ = false;
    int64_t frame_ = kAfterAllFrames;
    std::string message_;
    int code_ = 0;
};

// One file the run reads or writes, as the same-file check sees it.
struct Endpoint {
    std::string role;  // as the message names it
    std::string path;  // empty for standard input or output
    platform::FileIdentity identity;
    bool written;
};

// A run may not write a file it also reads or writes otherwise: INPUT, the
// loaded module, OUTPUT and the stats file, each named by its path or reached
// through standard input or output.
bool distinctFiles(const std::vector<Endpoint>& files, std::string& error) {
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j) {
            const Endpoint &a = files[i], &b = files[j];
            if (!(a.written || b.written) || !platform::sameFile(a.identity, b.identity)) continue;
            const std::string& path = a.path.empty() ? b.path : a.path;
            error = a.role + " and " + b.role + " are the same file" + (path.empty() ? "" : ": " + path);
            return false;
        }
    return true;
}

std::string role(const char* name, const std::string& path, bool written) {
    return path != "-" ? name : std::string(name) + (written ? " (standard output)" : " (standard input)");
}

// Frames a regular input file holds, judged from its size; -1 when unknown.
int64_t expectedFrames(const File& in, const FrameReader& reader) {
    const int64_t size = in.size();
    if (size < 0 || reader.frameBytes() == 0) return -1;
    const int64_t header = reader.streamHeader().empty() ? 0 : static_cast<int64_t>(reader.streamHeader().size()) + 1;
    const int64_t perFrame = static_cast<int64_t>(reader.frameBytes()) + (header ? 6 : 0);  // "FRAME\n"
    return (size - header) / perFrame;
}

std::string procFailed(const char* proc, int result, const std::string& where) {
    return "the filter failed" + where + ": its " + proc + " returned " + std::to_string(result);
}

// What the run reads: INPUT and the module, whose identities the outputs are
// checked against.
struct Inputs {
    File file;
    std::vector<Endpoint> endpoints;
};

// What the run writes: OUTPUT and the stats file, opened together once there
// is something to write.
class Outputs {
public:
    Outputs(const Options& o, const FrameReader& reader) : options_(o), writer(reader) {}

    bool wantsStats() const { return !options_.statsPath.empty(); }
    bool opened() const { return opened_; }

    // Opens both without cutting them, checks them against each other and
    // the inputs, and only then cuts what was there.
    bool open(const std::vector<Endpoint>& inputs, std::string& error, int& code) {
        opened_ = true;
        code = kExitError;
        if (wantsStats() && !openOne(options_.statsPath, stats_, error)) return false;
        if (!openOne(options_.output, out_, error)) return abandon();
        if (out_.isTerminal()) {
            error = options_.output == "-" ? "standard output is a terminal: give OUTPUT or pipe the stream on"
                                           : "OUTPUT is a terminal: " + options_.output;
            code = kExitUsage;
            return abandon();
        }
        std::vector<Endpoint> files = inputs;
        files.push_back({role("OUTPUT", options_.output, true), pathOf(options_.output), out_.identity(), true});
        if (wantsStats())
            files.push_back({role("the --stats file", options_.statsPath, true), pathOf(options_.statsPath),
                             stats_.identity(), true});
        if (!distinctFiles(files, error)) return abandon();
        for (File* f : {&stats_, &out_})
            if (f->isRegular() && !f->created() && !f->isStandard() && !f->cutTo(0)) {
                error = "cannot write " + std::string(f == &out_ ? options_.output : options_.statsPath) + ": " +
                        f->error();
                return false;
            }
        if (wantsStats()) stats.begin(stats_);
        writer.begin(out_);
        return true;
    }

    // Writes a frame with its stats row: both are kept, or neither.
    bool write(const FrameSlot& slot, std::string& error) {
        const bool framed = writer.write(slot.frame, error, &slot.header, !wantsStats());
        if (framed && (!wantsStats() || stats.put(slot.statsRow, error))) {
            writer.output().keep();
            return true;
        }
        if (framed) writer.output().cutBack(error);
        brokenPipe_ = writer.output().brokenPipe() || stats.output().brokenPipe();
        return false;
    }

    // The end of a run: a stream without frames still gets its headers.
    bool finish(std::string& error) {
        if (!writer.finish(error) || (wantsStats() && !stats.finish(error))) {
            brokenPipe_ = writer.output().brokenPipe() || stats.output().brokenPipe();
            return false;
        }
        return true;
    }

    bool brokenPipe() const { return brokenPipe_; }
    // OUTPUT is this stream (the encoder's input), not the file named.
    void give(File& output) { given_ = &output; }
    bool given() const { return given_ != nullptr; }
    // Closes OUTPUT and the stats file, so that their readers see the end.
    void close() {
        out_.close();
        stats_.close();
    }

private:
    const Options& options_;
    File* given_ = nullptr;

public:
    FrameWriter writer;
    FrameStatsWriter stats;

private:
    static std::string pathOf(const std::string& path) { return path == "-" ? std::string() : path; }

    bool openOne(const std::string& path, File& file, std::string& error) {
        if (&file == &out_ && given_) {
            file = std::move(*given_);
            return true;
        }
        file = path == "-" ? File::standard(File::Standard::Output) : File::openForWriting(path);
        if (file.isOpen()) return true;
        error = path == "-" ? "cannot write standard output: it is closed" : "cannot write " + path + ": " + file.error();
        return false;
    }

    // A refused run leaves no file that it made.
    bool abandon() {
        stats_.removeCreated();
        out_.removeCreated();
        return false;
    }

    File out_, stats_;
    bool opened_ = false;
    bool brokenPipe_ = false;
};

// The reading thread, with what it shares with the run: it reads frames ahead
// into the source ring until the input ends, fails or the run stops it.
class ReadAhead {
public:
    ReadAhead(FrameReader& reader, FrameRing& sources, platform::Waker& waker, FirstFailure& failure)
        : reader_(reader), sources_(sources), waker_(waker), failure_(failure) {}

    void start() { thread_ = std::thread([this] { body(); }); }

    // Stops the reading, whatever the reader is waiting for, and waits for
    // it briefly. False when it did not come back (a read the system would
    // not end): the process must then end without waiting for it.
    bool stop() {
        sources_.close();
        std::unique_lock<std::mutex> lock(mutex_);
        for (int i = 0; i < 10 && !done_; ++i) {
            waker_.wake();
            ended_.wait_for(lock, std::chrono::milliseconds(100), [&] { return done_; });
        }
        if (!done_) {
            thread_.detach();
            return false;
        }
        lock.unlock();
        thread_.join();
        return true;
    }

private:
    void body() {
#if defined(_WIN32)
        waker_.attachThisThread();
#endif
        std::string error;
        // The first frame's header line is read already.
        for (bool first = true;; first = false) {
            const int64_t frame = reader_.framesRead() + 1;
            FrameSlot* slot = nullptr;
            try {
                slot = sources_.beginPut();
            } catch (const std::bad_alloc&) {
                failure_.report(frame, outOfMemory(reader_));
            } catch (const std::length_error&) {
                failure_.report(frame, outOfMemory(reader_));
            }
            if (!slot) break;
            const ReadResult r = first ? ReadResult::Frame : reader_.next(error);
            if (r == ReadResult::Frame && reader_.readFrame(slot->frame, error) == ReadResult::Frame) {
                slot->header = reader_.frameHeader();
                sources_.endPut();
                continue;
            }
            if (!error.empty()) failure_.report(frame, error);
            break;
        }
        sources_.close();
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        ended_.notify_all();
    }

    FrameReader& reader_;
    FrameRing& sources_;
    platform::Waker& waker_;
    FirstFailure& failure_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
};

// The writing thread: it writes each finished frame with its stats row, in
// order, until the ring closes or a write fails; a failed write stops the
// whole run.
void writeBehind(FrameRing& results, Outputs& outputs, FrameRing& sources, platform::Waker& waker,
                 FirstFailure& failure) {
    std::string error;
    for (int64_t frame = 1; FrameSlot* slot = results.beginTake(); ++frame) {
        const bool ok = outputs.write(*slot, error);
        results.endTake();
        if (ok) continue;
        // A closed pipe stops the run as SIGPIPE would, unless it is the
        // encoder's, whose own failure is the one to report.
        if (outputs.brokenPipe() && platform::kBrokenPipe && !outputs.given())
            platform::requestStop(platform::kBrokenPipe);
        else
            failure.report(frame, error);
        break;
    }
    results.close();
    sources.close();
    waker.wake();
}

// Reads, filters and writes every frame. While the filter runs here on one
// frame after the other, as the host runs it, the next frames are read on one
// thread and the finished ones written on another. The buffers are made as
// frames come, and the outputs opened when the first is ready to be written.
// Stops at the first failure, at a stop request (after the frame in hand),
// or at the end of the input. Returns the frames filtered; false from
// `joined` when the reading thread had to be left behind.
int64_t runFrames(FrameReader& reader, hostside::FilterInstanceHost& instance, Outputs& outputs,
                  const std::vector<Endpoint>& inputs, Progress& progress, platform::Waker& waker,
                  FirstFailure& failure, bool& joined) {
    joined = true;
    std::string error;
    const ReadResult first = reader.next(error);
    if (first == ReadResult::Error) failure.report(1, error);
    if (first != ReadResult::Frame) return 0;

    // Two slots each way, so that one is read (or written) while the filter
    // works on the other.
    FrameRing sources(2, reader.format(), reader.width(), reader.height(), maxHeaderLine, 0);
    FrameRing results(2, reader.format(), reader.width(), reader.height(), maxHeaderLine, FrameStatsWriter::rowBytes);
    ReadAhead readAhead(reader, sources, waker, failure);
    readAhead.start();
    std::thread writeThread;

    int64_t filtered = 0;
    while (!platform::stopSignal()) {
        FrameSlot* source = sources.beginTake();
        if (!source) break;
        const int64_t frame = filtered + 1;
        FrameSlot* result = nullptr;
        try {
            result = results.beginPut();  // null once the writer has failed
        } catch (const std::bad_alloc&) {
            failure.report(frame, outOfMemory(reader));
        }
        if (!result) break;
        if (outputs.wantsStats()) outputs.stats.before(instance, source->frame);
        if (const int code = instance.run(source->frame, result->frame)) {
            failure.report(frame, procFailed("runProc", code, " on frame " + std::to_string(frame)));
            break;
        }
        result->header = source->header;
        sources.endTake();
        if (outputs.wantsStats() && !outputs.stats.after(instance, frame, result->statsRow, error)) {
            failure.report(frame, error);
            break;
        }
        if (!outputs.opened()) {
            int code = kExitError;
            if (!outputs.open(inputs, error, code)) {
                failure.report(frame, error, code);
                break;
            }
            writeThread = std::thread([&] { writeBehind(results, outputs, sources, waker, failure); });
        }
        results.endPut();
        progress.frameDone(++filtered);
    }
    joined = readAhead.stop();
    results.close();
    if (writeThread.joinable()) writeThread.join();
    return filtered;
}

// The settings the module gets: the options', with the limited colour range
// filling the brightness limits they do not give.
std::optional<std::vector<int32_t>> configFor(const Options& o, ColourRange inputRange) {
    const bool limited = o.range == Options::Range::Limited ||
                         (o.range == Options::Range::Auto && inputRange == ColourRange::Limited);
    if (!limited || (o.minBrightnessGiven && o.maxBrightnessGiven)) return o.config;
    std::vector<int32_t> values = o.config ? *o.config : std::vector<int32_t>();
    if (values.empty())
        for (const SettingInfo& s : settingsTable) values.push_back(s.defaultValue);
    if (!o.minBrightnessGiven) values[settingIndex(&FilterSettings::minBrightness)] = limitedRangeLimits.minimum;
    if (!o.maxBrightnessGiven) values[settingIndex(&FilterSettings::maxBrightness)] = limitedRangeLimits.maximum;
    std::fprintf(stderr, "lumaglide: note: limited colour range (%s): minimum and maximum brightness %d and %d\n",
                 o.range == Options::Range::Limited ? "--range limited" : "XCOLORRANGE=LIMITED", values[0],
                 values[1]);
    return values;
}

// The last line a program wrote on its standard error, read on a thread of
// its own so that the program never waits for its reader.
class LastLine {
public:
    void start(File& from) {
        thread_ = std::thread([this, &from] {
            char buffer[4096];
            std::string pending;
            size_t got = 0;
            while (from.read(buffer, sizeof buffer, got) == File::Io::Done) {
                pending.append(buffer, got);
                for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                    if (end > 0 && pending.find_first_not_of(" \r", 0) < end) line_ = pending.substr(0, end);
                if (pending.size() > 4096) pending.erase(0, pending.size() - 4096);
            }
            if (!pending.empty()) line_ = pending;
            while (!line_.empty() && (line_.back() == '\r' || line_.back() == ' ')) line_.pop_back();
        });
    }
    // Waits for the program's end of the stream.
    const std::string& line() {
        if (thread_.joinable()) thread_.join();
        return line_;
    }

private:
    std::thread thread_;
    std::string line_;
};

// One ffmpeg of a media run, with what it said last.
struct Ffmpeg {
    platform::ChildProcess process;
    LastLine said;
    bool stoppedByUs = false;

    bool start(const std::string& program, const std::vector<std::string>& arguments,
               platform::ChildProcess::Pipes pipes, std::string& error) {
        pipes.error = true;
        if (!process.start(program, arguments, pipes, error)) return false;
        said.start(process.error());
        return true;
    }
    ~Ffmpeg() {
        stop();
        process.wait();
        said.line();
    }
    void stop() { stoppedByUs = process.stop() || stoppedByUs; }
    // Its failure, in a message that names the step; empty when it succeeded
    // (or was stopped by this run). `anyError`: an error it reports counts
    // even when it exits with 0, as ffmpeg does after a failed write.
    std::string failure(const char* step, bool anyError = false) {
        if (!process.started()) return {};
        const int status = process.wait();
        const std::string& line = said.line();
        if ((status == 0 && !(anyError && !line.empty())) || stoppedByUs) return {};
        return std::string("ffmpeg failed to ") + step + (line.empty() ? "" : ": " + line) +
               (status < 0 ? " (ended by a signal)" : status > 0 ? " (exit status " + std::to_string(status) + ")" : "");
    }
};

// ffprobe's view of INPUT's video, when ffprobe is beside ffmpeg; nothing
// is known otherwise.
VideoInfo probe(const std::string& ffmpeg, const std::string& input) {
    const size_t slash = ffmpeg.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : ffmpeg.substr(0, slash + 1);
#if defined(_WIN32)
    const std::string ffprobe = platform::findProgram(folder + "ffprobe.exe");
#else
    const std::string ffprobe = platform::findProgram(folder + "ffprobe");
#endif
    platform::ChildProcess p;
    std::string error, text;
    platform::ChildProcess::Pipes pipes;
    pipes.output = pipes.error = true;  // what it says of a file it cannot read, the decoder says again
    if (ffprobe.empty() || !p.start(ffprobe, probeArguments(input), pipes, error)) return {};
    LastLine said;
    said.start(p.error());
    char buffer[4096];
    for (size_t got = 0; p.output().read(buffer, sizeof buffer, got) == File::Io::Done;) text.append(buffer, got);
    said.line();
    return p.wait() == 0 ? parseProbe(text) : VideoInfo{};
}

int printConfig(const Options& o, const std::string& modulePath) {
    std::string error;
    std::unique_ptr<hostside::FilterModule> module = hostside::FilterModule::load(modulePath, error);
    if (!module) return fail(error);
    hostside::FilterInstanceHost instance(*module);
    const std::optional<std::vector<int32_t>> config = configFor(o, ColourRange::Unknown);
    if (config && !instance.callScript("Config", *config)) return fail("the module has no Config script function");
    if (const int result = instance.start()) return fail(procFailed("startProc", result, " to start"));
    std::printf("%s\n", instance.settingsLine().c_str());
    instance.end();
    return 0;
}

int run(const Options& o, const platform::ClosedStandardStreams& closed, platform::Waker& waker) {
    for (const std::string& w : o.warnings) std::fprintf(stderr, "lumaglide: warning: %s\n", printable(w).c_str());
    const std::string modulePath = o.modulePath.empty() ? hostside::defaultModulePath() : o.modulePath;
    if (o.printConfig) return printConfig(o, modulePath);
    if (o.output == "-" && o.statsPath == "-") return fail("OUTPUT and the --stats file are both standard output");

    // INPUT, and the standard output the run writes, checked before anything is read.
    Inputs inputs;
    const bool writesStandardOutput = o.output == "-" || o.statsPath == "-";
    if (o.input == "-" && closed.input) return fail("cannot read standard input: it is closed");
    if (writesStandardOutput && closed.output) return fail("cannot write standard output: it is closed");
    inputs.file = o.input == "-" ? File::standard(File::Standard::Input) : File::openForReading(o.input);
    if (!inputs.file.isOpen()) return fail("cannot read " + o.input + ": " + inputs.file.error());
    if (inputs.file.isTerminal())
        return fail(o.input == "-" ? "no input: standard input is a terminal (give INPUT or pipe a stream; see --help)"
                                   : "INPUT is a terminal: " + o.input,
                    kExitUsage);
    const File standardOut = File::standard(File::Standard::Output);
    if (o.output == "-" && standardOut.isTerminal())
        return fail("standard output is a terminal: give OUTPUT or pipe the stream on", kExitUsage);

    std::string error;
    inputs.endpoints = {{role("INPUT", o.input, false), o.input == "-" ? "" : o.input, inputs.file.identity(), false},
                        {"the module", modulePath, platform::identityOfPath(modulePath), false}};
    // Early word on files named twice that are there already; the outputs
    // are checked again, on what is opened, before anything is written.
    std::vector<Endpoint> named = inputs.endpoints;
    for (const auto& [name, path] : {std::pair<const char*, std::string>{"OUTPUT", o.output},
                                     std::pair<const char*, std::string>{"the --stats file", o.statsPath}})
        if (!path.empty())
            named.push_back({role(name, path, true), path == "-" ? "" : path,
                             path == "-" ? standardOut.identity() : platform::identityOfPath(path), true});
    if (!distinctFiles(named, error)) return fail(error);

    std::unique_ptr<hostside::FilterModule> module = hostside::FilterModule::load(modulePath, error);
    if (!module) return fail(error);
    if (!o.statsPath.empty() && !FrameStatsWriter::fits(*module, error)) return fail(error);

    // A media file in or out: ffmpeg decodes INPUT for the filter, encodes
    // its frames into a temporary file beside OUTPUT, or both.
    InputStream in(inputs.file, &waker);
    MediaJob job;
    job.container = o.output == "-" ? nullptr : containerFor(o.output);
    job.decode = !o.rawXrgb && !in.startsWith("YUV4MPEG2 ") && in.available() > 0;
    if (in.state() == InputStream::State::Stopped) platform::exitBySignal(platform::stopSignal());
    Options run = o;  // as the media run sets it up
    // The temporary file is removed on every way out but success, once the
    // encoder has ended.
    struct Temporary {
        std::string path;
        ~Temporary() {
            if (!path.empty()) platform::removeFile(path);
        }
    } temporary;
    Ffmpeg decoder, encoder;
    std::string ffmpeg;
    // Standard input, fed to the decoder; on every way out the decoder is
    // stopped and the feeding ends.
    struct Feeder {
        std::thread thread;
        Ffmpeg& decoder;
        platform::Waker& waker;
        void stop() {
            if (!thread.joinable()) return;
            decoder.stop();
            waker.wake();
            thread.join();
        }
        ~Feeder() { stop(); }
    } feeder{{}, decoder, waker};
    std::optional<File> decoded;
    std::optional<InputStream> decodedIn;
    if (job.decode || job.container) {
        ffmpeg = platform::findProgram(o.ffmpeg);
        if (ffmpeg.empty())
            return fail(std::string(job.decode ? "INPUT is not a YUV4MPEG2 stream: decoding it"
                                               : "OUTPUT is a media file: encoding it") +
                        " needs ffmpeg, and " +
                        (o.ffmpeg == "ffmpeg" ? "there is none on PATH (give --ffmpeg PATH)" : o.ffmpeg + " is none") +
                        (job.decode ? "; or decode it yourself with ffmpeg -f yuv4mpegpipe -pix_fmt yuv420p" : ""));
        job.input = o.input;
        // Raw XRGB in, or media through the XRGB path: the encoder takes bgr0.
        job.rgb = o.rawXrgb || (job.decode && o.rgb);
        if (o.rawXrgb) {
            job.video.width = o.rawWidth;
            job.video.height = o.rawHeight;
        }
        job.encode = o.encode;
        if (job.decode && o.input != "-") job.video = probe(ffmpeg, o.input);
        if (job.rgb && !o.rawXrgb) {
            if (!job.video.width) return fail("--rgb needs the video's size from ffprobe, beside " + ffmpeg);
            run.rawXrgb = true;
            run.rawWidth = job.video.width;
            run.rawHeight = job.video.height;
        } else if (job.decode && !job.video.pixelFormat.empty() && !isFilterFormat(job.video.pixelFormat)) {
            std::fprintf(stderr, "lumaglide: note: the video is %s: converted to 8-bit 4:2:0 for the filter%s\n",
                         job.video.pixelFormat.c_str(), job.video.pixelFormat.find("rgb") != std::string::npos ||
                                                                job.video.pixelFormat.find("bgr") != std::string::npos
                                                            ? " (--rgb takes the XRGB path)"
                                                            : "");
        }
    }
    if (job.decode) {
        platform::ChildProcess::Pipes pipes;
        pipes.output = true;
        pipes.input = o.input == "-";
        if (!decoder.start(ffmpeg, decodeArguments(job), pipes, error)) return fail(error);
        if (pipes.input)
            feeder.thread = std::thread([&] {
                // What lumaglide read of standard input, and the rest, to the decoder.
                uint8_t buffer[65536];
                for (size_t n; (n = in.read(buffer, sizeof buffer)) > 0;)
                    if (!decoder.process.input().write(buffer, n)) break;
                decoder.process.input().close();
            });
        decoded.emplace(std::move(decoder.process.output()));
        decodedIn.emplace(*decoded, &waker);
    }
    InputStream& source = decodedIn ? *decodedIn : in;
    if (job.container) {
        job.output = temporaryPath(o.output, static_cast<unsigned long>(std::chrono::steady_clock::now()
                                                                           .time_since_epoch()
                                                                           .count() %
                                                                       1000000007));
        temporary.path = job.output;
        platform::ChildProcess::Pipes pipes;
        pipes.input = true;
        if (!encoder.start(ffmpeg, encodeArguments(job), pipes, error)) return fail(error);
    }
    FrameReader reader;
    bool headerRead = true;
    if (run.rawXrgb)
        FrameReader::openRawXrgb(source, run.rawWidth, run.rawHeight, reader);
    else
        headerRead = FrameReader::openY4m(source, reader, error);
    if (!headerRead) {
        // A decoder that ended its stream has ended, or ends now: its words first.
        if (decodedIn && decodedIn->state() != InputStream::State::End) feeder.stop();
        if (feeder.thread.joinable()) feeder.thread.join();
        encoder.process.input().close();
        if (std::string why = decoder.failure("decode INPUT"); !why.empty()) return fail(why);
        if (error.empty()) platform::exitBySignal(platform::stopSignal());  // stopped while reading it
        return fail(error);
    }

    hostside::FilterInstanceHost instance(*module);
    const std::optional<std::vector<int32_t>> config = configFor(run, reader.colourRange());
    if (config && !instance.callScript("Config", *config)) return fail("the module has no Config script function");
    const int32_t flags = instance.negotiate(reader.format(), reader.width(), reader.height());
    if (flags < 0 || instance.destinationFormat() != reader.format())
        return fail("the module refused the " + std::string(run.rawXrgb ? "XRGB" : "4:2:0") + " format");

    const bool showProgress = o.progress == Options::Progress::On ||
                              (o.progress == Options::Progress::Auto && File::standard(File::Standard::Error).isTerminal());
    Progress progress(showProgress, job.decode ? job.video.frames : expectedFrames(inputs.file, reader));

    if (const int result = instance.start()) return fail(procFailed("startProc", result, " to start"));
    FirstFailure failure;
    Outputs outputs(run, reader);
    if (job.container) outputs.give(encoder.process.input());
    bool joined = true;
    const int64_t frames = runFrames(reader, instance, outputs, inputs.endpoints, progress, waker, failure, joined);
    const int endResult = instance.end();
    progress.finish(frames);
    if (endResult != 0) failure.report(FirstFailure::kAfterAllFrames, procFailed("endProc", endResult, " to end"));

    // A stream without frames is written only when nothing went wrong.
    if (!failure.any() && !platform::stopSignal()) {
        int code = kExitError;
        if (!outputs.opened() && !outputs.open(inputs.endpoints, error, code))
            failure.report(FirstFailure::kAfterAllFrames, error, code);
        else if (outputs.opened() && !outputs.finish(error)) {
            if (outputs.brokenPipe() && platform::kBrokenPipe && !outputs.given())
                platform::requestStop(platform::kBrokenPipe);
            else
                failure.report(FirstFailure::kAfterAllFrames, error);
        }
    }

    // The encoder sees the end of its input; a decoder whose frames were not
    // all taken is stopped. Each program's own failure comes before the
    // filter's, which follows from it.
    outputs.close();
    if (decodedIn && decodedIn->state() != InputStream::State::End) {
        feeder.stop();
        decoder.stop();
    }
    if (decoded) decoded->close();
    if (feeder.thread.joinable()) feeder.thread.join();
    if (platform::stopSignal()) encoder.stop();
    const std::string decodeFailure = decoder.failure("decode INPUT");
    const std::string encodeFailure = encoder.failure("encode OUTPUT", true);
    int status = 0;
    if (!decodeFailure.empty())
        status = fail(decodeFailure);
    else if (!encodeFailure.empty())
        status = fail(encodeFailure);
    else
        status = failure.exit();
    if (status == 0 && !platform::stopSignal() && job.container) {
        if (!platform::replaceFile(job.output, o.output, error))
            status = fail("cannot replace " + o.output + " with the encoded file: " + error);
        else
            temporary.path.clear();
    }
    if (status == 0 && platform::stopSignal()) {
        module.reset();
        platform::removeFile(temporary.path);
        platform::exitBySignal(platform::stopSignal());
    }
    if (!joined) {
        // The reading thread still waits in a read that could not be ended.
        platform::removeFile(temporary.path);
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace
}  // namespace lumaglide::cli

int main(int argc, char** argv) {
    using namespace lumaglide::cli;
    // This program's engine (for --stats) takes its kernel set as the module takes its own.
    const lumaglide::kernels::SelectionReport kernels = lumaglide::kernels::selectAndReportFromEnvironment();
    Options options;
    std::string error;
    if (!parseArguments(lumaglide::platform::programArguments(argc, argv), options, error))
        return fail(error, kExitUsage);
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("lumaglide %s\n"
                    "Copyright (C) %s\n"
                    "License %s: GNU GPL version 2 or later <https://www.gnu.org/licenses/old-licenses/gpl-2.0.html>.\n"
                    "This is free software: you are free to change and redistribute it.\n"
                    "There is NO WARRANTY, to the extent permitted by law.\n"
                    "kernels: %s\n"
                    "cpu: %s\n",
                    LUMAGLIDE_VERSION, LUMAGLIDE_COPYRIGHT, LUMAGLIDE_LICENSE, kernels.description.c_str(),
                    kernels.cpu.c_str());
        return 0;
    }
    if (kernels.refused) std::fprintf(stderr, "lumaglide: warning: kernels: %s\n", kernels.description.c_str());
    const lumaglide::platform::ClosedStandardStreams closed = lumaglide::platform::guardStandardStreams();
    lumaglide::platform::Waker waker;
    lumaglide::platform::handleStopSignals(waker);
    return run(options, closed, waker);
}
